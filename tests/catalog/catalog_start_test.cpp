// vnt::Catalog's asynchronous fetch when the platform refuses its worker: the
// call still returns at once and answers once, on the host's thread, through
// onError. This program stands in for pthread_create so that a test can make it
// fail.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/CatalogImpl.h"
#include "support/Pump.h"
#include "support/ThreadStartFailures.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/TestCloud.h"
#include "vnt/Catalog.h"
#include "vnt/Identity.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;

TEST(CatalogStart, AFetchWhoseWorkerCannotStartAnswersOnceWithAnError) {
  testcloud::TestCloud cloud;
  testcloud::catalogService(cloud).setProducts("Simulator", R"([{"productId":"gems","productType":"CURRENCY"}])");
  std::unique_ptr<vnt::Identity> const identity = testsupport::signedInIdentity(cloud);
  int const before = vnt::Catalog::Impl::instanceCount();
  {
    vnt::Catalog local(R"([{"productId":"local","productType":"CURRENCY"}])");
    vnt::Catalog account(identity.get(), "com.game");
    for (vnt::Catalog* catalog : {&local, &account}) {
      SCOPED_TRACE(catalog == &local ? "local form" : "account form");
      int successes = 0;
      std::vector<std::string> errors;
      testsupport::threadStartFailures() = 1;
      EXPECT_NO_THROW(catalog->fetch(
          "Simulator", [&successes](std::vector<vnt::Catalog::Product>&) { ++successes; },
          [&errors](std::string const& message) { errors.push_back(message); }));
      EXPECT_EQ(0, testsupport::threadStartFailures().load());
      EXPECT_TRUE(errors.empty());  // in a later pass
      ASSERT_TRUE(pumpUntil([&errors] { return !errors.empty(); }, std::chrono::seconds(10)));
      for (int i = 0; i < 5; ++i) vnt::Application::update();
      EXPECT_EQ(0, successes);
      ASSERT_EQ(1u, errors.size());
      EXPECT_NE(std::string::npos, errors[0].find("Creating thread failed")) << errors[0];
    }
    EXPECT_TRUE(cloud.requestsTo("GET", "/catalog/3.0/products").empty());
  }
  EXPECT_TRUE(pumpUntil([before] { return vnt::Catalog::Impl::instanceCount() == before; }));
}

}  // namespace
