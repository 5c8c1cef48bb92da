// The process-wide server logger as a login leaves it, fed by TestDevice::serverLog.
// The program's one environment makes the instance under a signed-in account
// before any test runs; no test may make it another way.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud/CloudFixture.h"
#include "core/LogCapture.h"
#include "core/ServerLogger.h"
#include "support/cloud/TestCloud.h"
#include "support/cloud/TestDeviceService.h"
#include "vnt/SecureStorage.h"
#include "vnt/TestDevice.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

// Order matters in both directions. SetUp builds cloud, device and account, each from the one
// before, and stores the refresh token before login so that the account can sign in with it.
// TearDown stops the logger and waits for its senders before it drops the same three in reverse.
class ProcessLoggerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    cloudtest::resetRegistry();
    cloud.reset(new testcloud::TestCloud());
    device.reset(cloudtest::newDevice(*cloud));
    account.reset(new cloudtest::AccountIdentity(device.get()));
    std::string refreshToken;
    cloud->identity().createAccount(refreshToken);
    vnt::storage::SecureStorage().set(account->getRefreshTokenName(), refreshToken);
    account->login();
    // The device is registered before logging starts, under the same name that the test later uses
    // to read the records.
    testcloud::testDeviceService(*cloud).addDevice(vnt::TestDevice::getDeviceName());
    // What a login does when its configuration holds "device.logLevel".
    vnt::ServerLogger::getInstance(account.get())->startLogging("INFO");
  }

  void TearDown() override {
    // The instance already exists from SetUp, so nullptr is enough to fetch it.
    vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(nullptr);
    logger->stopLogging();
    logger->waitForSenders();
    account.reset();
    device.reset();
    cloud.reset();
  }

  std::unique_ptr<testcloud::TestCloud> cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> device;
  std::unique_ptr<cloudtest::AccountIdentity> account;
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership and deletes it; this pointer lets the test reach the cloud.
ProcessLoggerEnvironment* const s_environment =
    static_cast<ProcessLoggerEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessLoggerEnvironment));

TEST(ServerLog, GoesOnlyToTheServerLoggerWholeAndSubjectToItsThreshold) {
  vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(nullptr);
  ASSERT_TRUE(logger->isEnabled());
  coretest::LogCapture log;

  std::string const longText(600, 'a');
  // The tail marks the end of the text: 1500 letters, 4 characters of tail and the 3 of " #2" make
  // a message of 1507, and one cut short would not match.
  std::string const longer = std::string(1500, 'b') + "|end";
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_WARNING, "%s", longText.c_str());
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_DEBUG, "below the threshold");
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_ERROR, "%s #%d", longer.c_str(), 2);
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_INFO, "short %s", "one");
  // Records may still sit in the cache or with a sender, so both calls have to finish before the
  // service is read.
  logger->flushCache(false);
  logger->waitForSenders();

  std::vector<testcloud::TestDeviceLogRecord> records;
  for (auto const& r : testcloud::testDeviceService(*s_environment->cloud).logRecords(vnt::TestDevice::getDeviceName()))
    if (r.tag == "Game") records.push_back(r);
  // Four calls minus the DEBUG one, which lies below INFO, leave 3.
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

}  // namespace
