// Test devices and the server logger behind a real vnt::Identity, signed in
// through the session service of the test cloud.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/ServerLogger.h"
#include "identity/IdentityImpl.h"
#include "support/IdentityFixture.h"
#include "support/cloud/TestDeviceService.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/TestDevice.h"

VNT_IDENTITY_TEST_ENVIRONMENT();

namespace {

using identitytest::IdentityFixture;

class IdentityServicesTest : public IdentityFixture {
 protected:
  testcloud::TestDeviceServiceState& devices() { return testcloud::testDeviceService(m_cloud); }
};

TEST_F(IdentityServicesTest, TestDeviceRegistersUnderTheSignedInIdentity) {
  // A null identity is refused at construction, not at the first request.
  EXPECT_THROW(vnt::TestDevice(nullptr), vnt::Exception);

  std::unique_ptr<vnt::Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  std::unique_ptr<vnt::TestDevice> device(new vnt::TestDevice(identity.get()));
  std::string const name = vnt::TestDevice::getDeviceName();

  int calls = 0;
  bool result = false;
  // Holds references to calls and result, so both must live as long as a result can still arrive.
  auto callback = [&calls, &result](bool ok) {
    ++calls;
    result = ok;
  };
  device->registerDevice(name, callback);
  // The result comes through the callback while the test pumps, so the wait is for the call count:
  // 1 after registering, 2 after unregistering.
  ASSERT_TRUE(identitytest::pumpUntil([&calls] { return calls == 1; }));
  EXPECT_TRUE(result);
  EXPECT_TRUE(devices().isRegistered(name));
  std::string const collection = "/session/1/apps/" + m_cloud.clientId() + "/test_devices";
  // An ASSERT, because the next line takes element 0 and must not run on an empty list.
  ASSERT_EQ(1u, m_cloud.requestsTo("POST", collection).size());
  EXPECT_EQ(identity->getAccessToken(), m_cloud.requestsTo("POST", collection)[0].header("X-Access-Token"));

  device->unregisterDevice(name, callback);
  ASSERT_TRUE(identitytest::pumpUntil([&calls] { return calls == 2; }));
  EXPECT_TRUE(result);
  EXPECT_FALSE(devices().isRegistered(name));
  EXPECT_EQ(1u, m_cloud.requestsTo("DELETE", collection + "/" + name).size());

  // A result not yet delivered dies with the object.
  device->registerDevice(name, callback);
  // Nothing is pumped between the request and this reset, so the third result is still pending.
  // The updates that follow give it the chance to arrive, which would raise calls to 3.
  device.reset();
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(2, calls);
}

// The process-wide server logger: each test that starts it lets its identity go,
// which releases it.
TEST_F(IdentityServicesTest, LoginWithTheServerLoggerOnUploadsNoSecret) {
  std::string const name = vnt::TestDevice::getDeviceName();
  devices().addDevice(name);
  // The device and the log level are in place before the login, and the logger is found enabled
  // after it.
  testcloud::sessionService(m_cloud).setConfig("{\"device.logLevel\":\"DEBUG\"}");
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(nullptr);
  ASSERT_TRUE(logger->isEnabled());
  EXPECT_EQ("apps/" + m_cloud.clientId() + "/test_devices/" + name + "/logs", logger->getPath());

  // A whole login again, every record of it going to the server.
  identity->logout();
  ASSERT_EQ(1, login(*identity).successes);
  EXPECT_EQ("DEBUG", identity->getConfigurationParameter("device.logLevel"));
  // Flush first, then wait for the senders: records still on their way would be missing from the
  // text searched below, and a secret in them would go unnoticed.
  logger->flushCache(false);
  logger->waitForSenders();

  std::string uploaded;
  for (std::string const& body : devices().logBodies(name)) uploaded += body + "\n";
  // Raw bodies and parsed messages are both searched, since JSON escaping can change how a value
  // looks in a body while the message holds it plain.
  for (testcloud::TestDeviceLogRecord const& r : devices().logRecords(name)) uploaded += r.message + "\n";
  // An empty upload would contain no secret and prove nothing, so records must have arrived before
  // the search counts.
  ASSERT_FALSE(devices().logRecords(name).empty());
  EXPECT_NE(std::string::npos, uploaded.find(sessionPath())) << uploaded;  // the login was traced

  std::vector<std::string> secrets = m_cloud.identity().issuedTokens();
  for (std::string const& token : testcloud::sessionService(m_cloud).issuedRefreshTokens()) secrets.push_back(token);
  secrets.push_back(m_cloud.clientSecret());
  for (testsupport::Request const& request : sessionRequests()) {
    util::JSON body;
    body.parse(request.body);
    // Signatures are collected from the session requests actually sent, so those of both logins
    // are looked for.
    secrets.push_back(body.get("access").getString("clientSignature"));
  }
  secrets.push_back(identity->getAccessToken());
  for (std::string const& secret : secrets) {
    // find() reports an empty string at position 0 of any text, so an empty entry would fail the
    // check without a leak.
    if (secret.empty()) continue;
    EXPECT_EQ(std::string::npos, uploaded.find(secret)) << secret;
  }
  // The identity that goes releases the logger: nothing of it is used afterwards.
  identity.reset();
  EXPECT_FALSE(logger->isEnabled());
  EXPECT_EQ("", logger->getPath());
}

TEST_F(IdentityServicesTest, IdentityWithRemoteLoggingGoesAtOnceWhileTheLogServerHoldsAnUpload) {
  // The first reply stalls. The second sends 8192 bytes, one every 20 ms, which takes about 164
  // seconds, so a limit on silence alone would not cut it short.
  struct Row {
    char const* what;
    testsupport::Reply reply;
  } const rows[] = {
      {"silent", testsupport::Reply::stalled()},
      // A byte every 20 ms: never stalled, done only after minutes.
      {"trickling", testsupport::Reply::json(200, std::string(8192, ' ')).trickled(std::chrono::milliseconds(20))},
  };
  std::string const name = vnt::TestDevice::getDeviceName();
  std::string const logs = "/session/1/apps/" + m_cloud.clientId() + "/test_devices/" + name + "/logs";
  devices().addDevice(name);
  testcloud::sessionService(m_cloud).setConfig("{\"device.logLevel\":\"DEBUG\"}");
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::Reply const reply = row.reply;
    // The handler keeps its own copy of the reply, because the route stays in m_cloud, which
    // outlives the rows of this test.
    m_cloud.route("POST", logs, [reply](testsupport::Request const&) { return reply; });
    // Uploads recorded for the previous row would otherwise satisfy the wait below at once.
    m_cloud.clearRequests();
    std::unique_ptr<vnt::Identity> identity = newIdentity();
    ASSERT_EQ(1, login(*identity).successes);
    vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(nullptr);
    ASSERT_TRUE(logger->isEnabled());
    vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_INFO, "held by the server");
    logger->flushCache(false);
    // The upload must have reached the server before the identity goes; otherwise there might be
    // no open exchange to hold it back.
    ASSERT_TRUE(identitytest::pumpUntil([&] { return !m_cloud.requestsTo("POST", logs).empty(); }));

    auto const start = std::chrono::steady_clock::now();
    identity.reset();
    // Dropping the handle need not end the implementation at once, so the time measured runs until
    // no instance is left.
    ASSERT_TRUE(identitytest::pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
    // Well before the exchange could end by itself (the stall limit, or minutes of trickle).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(VNT_HTTP_STALL_LIMIT_MS) / 2);
    EXPECT_FALSE(logger->isEnabled());
    EXPECT_EQ("", logger->getPath());
  }
}

}  // namespace
