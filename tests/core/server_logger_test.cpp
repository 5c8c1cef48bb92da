// The server logger against the test cloud: batching by count and by the
// 5-second tick, the threshold, stopping on a refused upload, and records free of
// secrets while a login runs.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ServicesFixture.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "core/ServerLogger.h"
#include "lang/Log.h"
#include "support/cloud/TestDeviceService.h"
#include "vnt/TestDevice.h"

namespace {

using testcloud::TestDeviceLogRecord;

class ServerLoggerTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    signIn();
    m_name = vnt::TestDevice::getDeviceName();
    testcloud::testDeviceService(m_cloud).addDevice(m_name);
    m_clock.reset(new testsupport::FakeClock());
  }
  void TearDown() override {
    m_logger.reset();
    m_clock.reset();
  }

  // A logger under the account; the account logged in first unless told not to,
  // so uploads make no login of their own.
  vnt::ServerLogger& startLogger(std::string const& level, bool loginFirst = true) {
    if (loginFirst) m_account->login();
    m_cloud.clearRequests();
    m_logger.reset(new vnt::ServerLogger(m_account.get()));
    m_logger->startLogging(level);
    return *m_logger;
  }

  std::string logsPath() const { return "/session/1/apps/test-client/test_devices/" + m_name + "/logs"; }
  size_t uploads() const { return requestsTo("POST", logsPath()); }

  // The uploaded records of tag "Game", in order.
  std::vector<TestDeviceLogRecord> gameRecords() {
    std::vector<TestDeviceLogRecord> out;
    for (TestDeviceLogRecord const& r : testcloud::testDeviceService(m_cloud).logRecords(m_name))
      if (r.tag == "Game") out.push_back(r);
    return out;
  }

  // Frames of 0.2 s covering `seconds` of update time.
  void advance(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 5 + 0.5f); ++i) m_clock->frame(200);
  }

  std::string m_name;
  std::unique_ptr<testsupport::FakeClock> m_clock;
  std::unique_ptr<vnt::ServerLogger> m_logger;
};

TEST_F(ServerLoggerTest, TickEveryFiveSecondsSendsWhatWasCached) {
  vnt::ServerLogger& logger = startLogger("DEBUG");
  EXPECT_EQ("apps/test-client/test_devices/" + m_name + "/logs", logger.getPath());
  EXPECT_TRUE(logger.isEnabled());

  // An empty cache at a tick sends nothing, and the ticks go on.
  // (A tick comes due between 5.0 and 5.2 s, the next one 5 s after the frame
  // that ran it.)
  advance(5.4f);
  LANG_LOG("Game", lang::log::PRIORITY_INFO, "first %d", 1);
  LANG_LOG("Game", lang::log::PRIORITY_DEBUG, "second");
  advance(4.2f);
  logger.waitForSenders();
  EXPECT_EQ(0u, uploads());
  advance(1.4f);
  ASSERT_TRUE(m_cloud.waitForRequests(1));
  logger.waitForSenders();

  testcloud::Request const upload = m_cloud.requestsTo("POST", logsPath()).at(0);
  EXPECT_EQ(m_account->getAccessTokenValue(), upload.header("X-Access-Token"));
  EXPECT_EQ("application/json", upload.header("Content-type"));
  std::vector<TestDeviceLogRecord> const records = gameRecords();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("first 1", records[0].message);
  EXPECT_EQ("INFO", records[0].level);
  EXPECT_EQ("second", records[1].message);
  EXPECT_EQ("DEBUG", records[1].level);
  int64_t const now = lang::log::getTimestamp();
  EXPECT_LE(records[0].time, now);
  EXPECT_GT(records[0].time, now - 60000);
}

TEST_F(ServerLoggerTest, TenthRecordFlushesAtOnceWithoutATick) {
  vnt::ServerLogger& logger = startLogger("DEBUG");
  for (int i = 0; i < 9; ++i) LANG_LOG("Game", lang::log::PRIORITY_ERROR, "record %d", i);
  logger.waitForSenders();
  EXPECT_EQ(0u, uploads());
  LANG_LOG("Game", lang::log::PRIORITY_ERROR, "record %d", 9);
  ASSERT_TRUE(m_cloud.waitForRequests(1));  // no update ran
  logger.waitForSenders();
  std::vector<TestDeviceLogRecord> const records = gameRecords();
  ASSERT_EQ(10u, records.size());
  EXPECT_EQ("record 0", records.front().message);
  EXPECT_EQ("record 9", records.back().message);
}

TEST_F(ServerLoggerTest, ThresholdKeepsPrioritiesUpToItsLevel) {
  vnt::ServerLogger& logger = startLogger("WARN");
  for (int priority = 0; priority <= 5; ++priority)
    LANG_LOG("Game", priority, "priority %d", priority);
  advance(5.4f);
  ASSERT_TRUE(m_cloud.waitForRequests(1));
  logger.waitForSenders();
  std::vector<TestDeviceLogRecord> const records = gameRecords();
  ASSERT_EQ(3u, records.size());
  char const* const words[] = {"OFF", "ERROR", "WARN"};
  for (int priority = 0; priority < 3; ++priority) {
    EXPECT_EQ("priority " + std::to_string(priority), records[priority].message);
    EXPECT_EQ(words[priority], records[priority].level);
  }
}

TEST_F(ServerLoggerTest, StartNeedsAnExactLevelAndARestartOnlyMovesTheThreshold) {
  vnt::ServerLogger& logger = startLogger("debug");
  EXPECT_FALSE(logger.isEnabled());
  logger.startLogging("ERROR");
  EXPECT_TRUE(logger.isEnabled());
  EXPECT_EQ(1, logger.getThreshold());
  logger.startLogging("DEBUG");
  EXPECT_EQ(4, logger.getThreshold());
  // A text outside the table keeps it running with only priority 0.
  logger.startLogging("verbose");
  EXPECT_TRUE(logger.isEnabled());
  EXPECT_EQ(0, logger.getThreshold());
  logger.stopLogging();
  EXPECT_FALSE(logger.isEnabled());
}

TEST_F(ServerLoggerTest, RefusedUploadStopsTheLogger) {
  testcloud::testDeviceService(m_cloud).removeDevice(m_name);  // the cloud answers 403
  testsupport::LogCapture log;
  vnt::ServerLogger& logger = startLogger("DEBUG");
  for (int i = 0; i < 10; ++i) LANG_LOG("Game", lang::log::PRIORITY_ERROR, "record %d", i);
  ASSERT_TRUE(m_cloud.waitForRequests(1));
  logger.waitForSenders();
  EXPECT_FALSE(logger.isEnabled());
  std::vector<testsupport::LogCapture::Record> const stops = log.startingWith("stop network logging due to ");
  ASSERT_EQ(1u, stops.size());
  EXPECT_EQ("ServerLogger", stops[0].tag);
  EXPECT_EQ(lang::log::PRIORITY_DEBUG, stops[0].priority);
  EXPECT_NE(std::string::npos, stops[0].message.find("Not a registered test device")) << stops[0].message;

  // Later records are not cached: neither ten more nor a tick send anything.
  for (int i = 0; i < 10; ++i) LANG_LOG("Game", lang::log::PRIORITY_ERROR, "late %d", i);
  advance(10.2f);
  logger.flushCache(false);
  logger.waitForSenders();
  EXPECT_EQ(1u, uploads());
}

TEST_F(ServerLoggerTest, DestroyedWithAnUploadInFlightSendsNothingMore) {
  startLogger("DEBUG");
  m_cloud.inject(testcloud::Fault("POST", logsPath()).delay(std::chrono::milliseconds(300)));
  for (int i = 0; i < 10; ++i) LANG_LOG("Game", lang::log::PRIORITY_ERROR, "record %d", i);
  ASSERT_TRUE(m_cloud.waitForRequests(1));
  auto const before = std::chrono::steady_clock::now();
  m_logger.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

  // Neither records nor ticks reach a gone logger.
  for (int i = 0; i < 10; ++i) LANG_LOG("Game", lang::log::PRIORITY_ERROR, "late %d", i);
  advance(10.2f);
  EXPECT_EQ(1u, uploads());
}

TEST_F(ServerLoggerTest, RecordsOfALoginCarryNoSecret) {
  vnt::ServerLogger& logger = startLogger("DEBUG", false);
  m_account->login();
  // The tick starts the last batch inside update; earlier ones may have gone
  // with every tenth record.
  advance(5.4f);
  logger.waitForSenders();
  ASSERT_GE(uploads(), 1u);

  // The bodies as sent, and the messages as the cloud read them (JSON escapes "/").
  std::string uploaded;
  for (std::string const& body : testcloud::testDeviceService(m_cloud).logBodies(m_name)) uploaded += body + "\n";
  for (TestDeviceLogRecord const& r : testcloud::testDeviceService(m_cloud).logRecords(m_name))
    uploaded += r.message + "\n";
  // The login's own records went up: the traced refresh exchange among them.
  EXPECT_NE(std::string::npos, uploaded.find("Request: POST " + m_cloud.url("/identity/3.0/refresh")))
      << uploaded;
  EXPECT_NE(std::string::npos, uploaded.find("Response: 200")) << uploaded;

  std::vector<std::string> secrets = m_cloud.identity().issuedTokens();
  secrets.push_back(m_cloud.clientSecret());
  for (auto const& form : m_cloud.identity().deviceLogins()) {
    secrets.push_back(form.at("clientSignature"));
  }
  ASSERT_GE(secrets.size(), 5u);
  for (std::string const& secret : secrets) EXPECT_EQ(std::string::npos, uploaded.find(secret)) << secret;
}

}  // namespace
