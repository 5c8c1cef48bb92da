#pragma once

// A test cloud with a device identity and an account identity over it, from an
// empty registry; helpers to wait for results delivered inside update.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "support/Pump.h"
#include "support/cloud/TestCloud.h"
#include "vnt/storage/SecureStorage.h"

namespace servicestest {

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloudtest::resetRegistry();
    m_device.reset(cloudtest::newDevice(m_cloud));
    m_account.reset(new cloudtest::AccountIdentity(m_device.get()));
  }

  // Gives the account a refresh token the cloud knows, so it can log in.
  void signIn() {
    std::string refreshToken;
    m_cloud.identity().createAccount(refreshToken);
    vnt::storage::SecureStorage().set(m_account->getRefreshTokenName(), refreshToken);
  }

  size_t requestsTo(std::string const& method, std::string const& path) const {
    return m_cloud.requestsTo(method, path).size();
  }

  // Runs update until `done` holds; false after a generous bound.
  static bool pumpUntil(std::function<bool()> const& done) { return testsupport::pumpUntil(done); }

  // Runs update a few times, for checks that something does not arrive.
  static void pumpFrames(int count = 5) {
    for (int i = 0; i < count; ++i) vnt::Application::update();
  }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> m_device;
  std::unique_ptr<cloudtest::AccountIdentity> m_account;
};

}  // namespace servicestest
