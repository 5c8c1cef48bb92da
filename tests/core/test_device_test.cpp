// Test devices against the test cloud: register and unregister with their
// callbacks, the request paths, the device name and the server log.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServicesFixture.h"
#include "support/LogCapture.h"
#include "core/TestDeviceImpl.h"
#include "support/cloud/TestDeviceService.h"
#include "util/JSON.h"
#include "vnt/TestDevice.h"
#include "vnt/UniqueDeviceIdentifier.h"

namespace {

// The collection that registration posts to; unregistering appends a slash and the escaped name.
char const* const DEVICES = "/session/1/apps/test-client/test_devices";

// Requests start from m_impl, and their callbacks arrive while the test pumps frames, so a test
// must pump before it looks at an Outcome.
class TestDeviceTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    signIn();
    // Under the identity service's own object: the account identity.
    m_impl.reset(new vnt::TestDevice::Impl(m_account.get()));
  }
  // Drops m_impl while the account it holds a bare pointer to still exists; the base class's
  // members are destroyed later.
  void TearDown() override { m_impl.reset(); }

  // The call count tells a false result from a callback that never came, and shows a second call.
  struct Outcome {
    int calls = 0;
    bool result = false;
  };

  // The callback keeps a reference, so the Outcome must live until the callback has run or m_impl
  // is gone.
  std::function<void(bool)> recordInto(Outcome& outcome) {
    return [&outcome](bool result) {
      ++outcome.calls;
      outcome.result = result;
    };
  }

  // Waits for the callback, and for any second one a few frames longer.
  void deliver(Outcome const& outcome) {
    // A failed assertion here leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(pumpUntil([&outcome] { return outcome.calls > 0; }));
    pumpFrames();
    EXPECT_EQ(1, outcome.calls);
  }

  testcloud::TestDeviceServiceState& devices() { return testcloud::testDeviceService(m_cloud); }

  std::unique_ptr<vnt::TestDevice::Impl> m_impl;
};

TEST_F(TestDeviceTest, RegisterPostsTheNameAndUnregisterDeletesIt) {
  Outcome registered;
  m_impl->registerDevice("XY12ab", recordInto(registered));
  deliver(registered);
  EXPECT_TRUE(registered.result);
  EXPECT_TRUE(devices().isRegistered("XY12ab"));
  std::vector<testcloud::Request> const posts = m_cloud.requestsTo("POST", DEVICES);
  ASSERT_EQ(1u, posts.size());
  // Parsed rather than compared as text, so the layout of the JSON does not matter.
  util::JSON body;
  body.parse(posts[0].body);
  EXPECT_EQ("XY12ab", body.getString("name"));
  EXPECT_EQ("application/json", posts[0].header("Content-type"));
  EXPECT_EQ(m_account->getAccessTokenValue(), posts[0].header("X-Access-Token"));

  Outcome removed;
  m_impl->unregisterDevice("XY12ab", recordInto(removed));
  deliver(removed);
  EXPECT_TRUE(removed.result);
  EXPECT_FALSE(devices().isRegistered("XY12ab"));
  EXPECT_EQ(1u, requestsTo("DELETE", std::string(DEVICES) + "/XY12ab"));
}

TEST_F(TestDeviceTest, FailuresReachTheCallbackAsFalseWithAWarning) {
  testsupport::LogCapture log;
  Outcome removed;
  m_impl->unregisterDevice("XY12ab", recordInto(removed));  // never registered: 404
  deliver(removed);
  EXPECT_FALSE(removed.result);
  std::vector<testsupport::LogCapture::Record> const lines = log.startingWith("UnRegister XY12ab device failed - ");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Pellory", lines[0].tag);
  EXPECT_EQ(lang::log::PRIORITY_WARNING, lines[0].priority);
  EXPECT_NE(std::string::npos, lines[0].message.find("No such test device")) << lines[0].message;

  // Failing before the route keeps the service from registering the device behind the reported
  // error.
  m_cloud.inject(testcloud::Fault("POST", DEVICES).fail(500, "register is down").beforeRoute());
  Outcome registered;
  m_impl->registerDevice("XY12ab", recordInto(registered));
  deliver(registered);
  EXPECT_FALSE(registered.result);
  EXPECT_EQ(1u, log.startingWith("Register XY12ab device failed - ").size());
}

TEST_F(TestDeviceTest, UnregisterSendsTheNameAsOnePathSegment) {
  // An unescaped slash would split the name into two segments, and a bare "." or ".." segment is
  // resolved away under URL rules, hence %2E. In "../sessions" the escaped slash already makes the
  // dots part of a longer segment, so they stay.
  struct Row {
    char const* name;
    char const* path;  // after ".../test_devices/"
  } const rows[] = {{"wkEkNQ", "wkEkNQ"},     {"a-_z", "a-_z"},           {"a/b", "a%2Fb"},
                    {"x y?z", "x%20y%3Fz"}, {"../sessions", "..%2Fsessions"}, {"..", "%2E%2E"},
                    {".", "%2E"}};
  for (Row const& row : rows) {
    // Put straight into the service's state, so the last request recorded below is the DELETE
    // itself.
    devices().addDevice(row.name);
    EXPECT_TRUE(vnt::pellory::unregister_device(*m_account, row.name)) << row.name;
    // Compares the raw target, where the escapes are still visible; the check after it shows that
    // the service decoded them back to the name.
    EXPECT_EQ(std::string(DEVICES) + "/" + row.path, m_cloud.requests().back().target) << row.name;
    EXPECT_FALSE(devices().isRegistered(row.name)) << row.name;
  }

  // An empty name would name the collection: refused without a request.
  size_t const sent = m_cloud.requests().size();
  // The refusal still goes through the callback, once and with false.
  Outcome removed;
  m_impl->unregisterDevice("", recordInto(removed));
  deliver(removed);
  EXPECT_FALSE(removed.result);
  EXPECT_EQ(sent, m_cloud.requests().size());
}

TEST_F(TestDeviceTest, DestroyedBeforeUpdateNeverCallsBack) {
  Outcome registered;
  // The delay keeps the request open long enough for the reset below to meet it under way.
  m_cloud.inject(testcloud::Fault("POST", DEVICES).delay(std::chrono::milliseconds(100)));
  m_impl->registerDevice("XY12ab", recordInto(registered));
  m_impl.reset();  // aborts the registration under way, drops its callback
  pumpFrames();
  EXPECT_EQ(0, registered.calls);
}

TEST(TestDeviceName, IsTheShortCodeOfTheDeviceIdentifierOnEveryCall) {
  std::string const name = vnt::TestDevice::getDeviceName();
  EXPECT_EQ(vnt::pellory::convert_to_short_code(vnt::UniqueDeviceIdentifier::getIdentifier()), name);
  EXPECT_EQ(6u, name.size());
  // Slash, plus and equals are the Base64 characters that would need escaping in a URL.
  EXPECT_EQ(std::string::npos, name.find_first_of("/+="));
  EXPECT_EQ(name, vnt::TestDevice::getDeviceName());
}

}  // namespace
