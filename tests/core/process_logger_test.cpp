// The process-wide server logger as logins use it: bound to the first identity
// that asks, fed by TestDevice::serverLog, and handed on to the next identity once
// the first is released. Every test releases what it bound, so they also run in
// one process; nothing else in this program touches the instance.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "support/LogCapture.h"
#include "core/ServerLogger.h"
#include "support/TempFolder.h"
#include "support/cloud/TestCloud.h"
#include "support/cloud/TestDeviceService.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/TestDevice.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testcloud::TestDeviceLogRecord;

// A signed-in account on its own test cloud, its device registered for logs.
struct SignedInAccount {
  SignedInAccount() {
    device.reset(cloudtest::newDevice(cloud));
    account.reset(new cloudtest::AccountIdentity(device.get()));
    std::string refreshToken;
    cloud.identity().createAccount(refreshToken);
    vnt::storage::SecureStorage().set(account->getRefreshTokenName(), refreshToken);
    account->login();
    testcloud::testDeviceService(cloud).addDevice(vnt::TestDevice::getDeviceName());
  }
  ~SignedInAccount() { vnt::ServerLogger::releaseIdentity(account.get()); }

  // The uploaded records of tag "Game".
  std::vector<TestDeviceLogRecord> gameRecords() {
    std::vector<TestDeviceLogRecord> out;
    for (TestDeviceLogRecord const& r : testcloud::testDeviceService(cloud).logRecords(vnt::TestDevice::getDeviceName()))
      if (r.tag == "Game") out.push_back(r);
    return out;
  }

  testcloud::TestCloud cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> device;
  std::unique_ptr<cloudtest::AccountIdentity> account;
};

class ProcessLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { cloudtest::resetRegistry(); }
};

TEST_F(ProcessLoggerTest, ServerLogGoesOnlyToTheServerLoggerWholeAndSubjectToItsThreshold) {
  SignedInAccount session;
  // What a login does when its configuration holds "device.logLevel".
  vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(session.account.get());
  logger->startLogging("INFO");
  ASSERT_TRUE(logger->isEnabled());
  testsupport::LogCapture log;

  std::string const longText(600, 'a');
  std::string const longer = std::string(1500, 'b') + "|end";
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_WARNING, "%s", longText.c_str());
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_DEBUG, "below the threshold");
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_ERROR, "%s #%d", longer.c_str(), 2);
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_INFO, "short %s", "one");
  logger->flushCache(false);
  logger->waitForSenders();

  std::vector<TestDeviceLogRecord> const records = session.gameRecords();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(longText, records[0].message);
  EXPECT_EQ("WARN", records[0].level);
  EXPECT_EQ(longer + " #2", records[1].message);
  EXPECT_EQ("ERROR", records[1].level);
  EXPECT_EQ("short one", records[2].message);
  EXPECT_EQ("INFO", records[2].level);
  int64_t const now = lang::log::getTimestamp();
  EXPECT_LE(records[2].time, now + 1000);
  EXPECT_GT(records[2].time, now - 60000);

  // The other listeners never saw them.
  EXPECT_EQ(std::string::npos, log.allText().find("Game|"));
}

TEST_F(ProcessLoggerTest, ReleasedIdentityHandsTheLoggerToTheNextOne) {
  vnt::ServerLogger* logger;
  {
    SignedInAccount first;
    logger = vnt::ServerLogger::getInstance(first.account.get());
    logger->startLogging("DEBUG");
    ASSERT_TRUE(logger->isEnabled());
    // Another identity's release changes nothing.
    cloudtest::AccountIdentity other(first.device.get());
    vnt::ServerLogger::releaseIdentity(&other);
    EXPECT_TRUE(logger->isEnabled());
    vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_INFO, "cached for the first");
  }  // released: stopped, cache dropped, nothing in flight

  EXPECT_FALSE(logger->isEnabled());
  EXPECT_EQ("", logger->getPath());
  logger->startLogging("DEBUG");
  EXPECT_FALSE(logger->isEnabled());
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_INFO, "nobody sends this");

  SignedInAccount second;
  EXPECT_EQ(logger, vnt::ServerLogger::getInstance(second.account.get()));
  EXPECT_EQ("apps/test-client/test_devices/" + vnt::TestDevice::getDeviceName() + "/logs", logger->getPath());
  logger->startLogging("DEBUG");
  ASSERT_TRUE(logger->isEnabled());
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_INFO, "for the second");
  logger->flushCache(false);
  logger->waitForSenders();
  std::vector<TestDeviceLogRecord> const records = second.gameRecords();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("for the second", records[0].message);
  std::string const logs = "/session/1/apps/test-client/test_devices/" + vnt::TestDevice::getDeviceName() + "/logs";
  ASSERT_EQ(1u, second.cloud.requestsTo("POST", logs).size());
  EXPECT_EQ(second.account->getAccessTokenValue(), second.cloud.requestsTo("POST", logs)[0].header("X-Access-Token"));
}

}  // namespace
