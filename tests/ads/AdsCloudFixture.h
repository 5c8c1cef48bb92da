#pragma once

// The ads code against the test cloud: a real vnt::Identity (its device token
// serves the ads calls), a 1024 x 768 headless main window on a 320 ppi screen, no
// "ads" section in the registry, no session cookie, and the ads clock driven by
// the test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/AdRequester.h"
#include "ads/Clock.h"
#include "ads/ConversionTracker.h"
#include "ads/linux/VntAdsUtils.h"
#include "support/IdentityFixture.h"
#include "support/cloud/AdsService.h"
#include "util/RegistryAccessor.h"

namespace adstest {

using Fields = std::vector<std::pair<std::string, std::string>>;

class AdsCloudTest : public identitytest::IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    vnt::ads::VntAdsUtils::Environment environment;
    environment.devicePPI = [] { return 320; };
    vnt::ads::VntAdsUtils::setEnvironment(environment);
    vnt::ads::VntAdsUtils::resetHeadlessWindow(1024, 768);
    {
      util::RegistryAccessor accessor;
      if (accessor.registry().isObject()) accessor.registry().remove("ads");
    }
    vnt::ads::AdRequester::resetSessionCookieForTesting();
    vnt::ConversionTracker::resetForTesting();
    s_now = 5000000;
    vnt::ads::detail::setClock(&now);
    identity = newIdentity();
  }
  void TearDown() override {
    // A conversion report still running holds the identity.
    EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::ConversionTracker::stateForTesting() != 1; }));
    identity.reset();
    vnt::ads::detail::setClock(nullptr);
    vnt::ads::VntAdsUtils::setEnvironment(vnt::ads::VntAdsUtils::Environment());
    vnt::ads::VntAdsUtils::resetHeadlessWindow();
  }

  static int64_t now() { return s_now; }
  static void advance(int64_t milliseconds) { s_now += milliseconds; }

  testcloud::AdsServiceState& adsService() { return testcloud::adsService(m_cloud); }
  std::vector<testsupport::Request> posts(std::string const& method) const {
    return m_cloud.requestsTo("POST", "/ads/1.0/" + method);
  }
  // The form fields of the last POST to the method.
  Fields lastForm(std::string const& method) const {
    std::vector<testsupport::Request> const sent = posts(method);
    return sent.empty() ? Fields() : testcloud::formFields(sent.back().body);
  }
  static std::vector<std::string> names(Fields const& fields) {
    std::vector<std::string> out;
    for (auto const& field : fields) out.push_back(field.first);
    return out;
  }
  static std::string value(Fields const& fields, std::string const& name) {
    for (auto const& field : fields)
      if (field.first == name) return field.second;
    return "<absent>";
  }

  std::unique_ptr<vnt::Identity> identity;

 private:
  static inline std::atomic<int64_t> s_now{0};  // read by the requests' workers
};

}  // namespace adstest
