// The worker kit's released policy: the implementation goes on the host's thread
// after its last task, and the threads of its tasks go with it.

#include <gtest/gtest.h>

#include <memory>

#include "core/ServiceWorkers.h"
#include "lang/WorkerThreads.h"
#include "support/Flag.h"
#include "support/Pump.h"

namespace {

struct Service {
  vnt::ServiceWorkers workers{vnt::ServiceWorkers::RELEASED, "Test"};
};

TEST(ServiceWorkers, ReleasedKitJoinsItsThreadsWhenTheOwnerGoes) {
  lang::workers::reap();
  int const threadsBefore = lang::workers::liveThreads();

  Service* service = new Service();
  testsupport::Flag proceed;
  bool destroyed = false;
  ASSERT_TRUE(service->workers.start([&proceed] { proceed.wait(); }));
  service->workers.release([service, &destroyed] {
    delete service;
    destroyed = true;
  });
  EXPECT_FALSE(destroyed);  // its task still runs
  proceed.set();
  ASSERT_TRUE(testsupport::pumpUntil([&destroyed] { return destroyed; }));
  EXPECT_EQ(threadsBefore, lang::workers::liveThreads());
}

}  // namespace
