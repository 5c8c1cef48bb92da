// A script's identity beside an in-process test cloud with faults on demand: the
// codes the failure functions receive, the ids the cloud receives, the login dialog,
// and profile reads in every frame of a login.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "binding/lua/LuaRuntime.h"
#include "core/ServerLogger.h"
#include "identity/linux/LoginUIProviderImpl.h"
#include "lang/EventQueue.h"
#include "lua_test_state.h"
#include "support/TempFolder.h"
#include "support/cloud/AccountService.h"
#include "support/cloud/TestCloud.h"
#include "support/cloud/TestDeviceService.h"
#include "vnt/Application.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/TestDevice.h"
#include "vnt/storage/SecureStorage.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

// Gives every test a fresh cloud and a fresh interpreter whose global `si` is an identity of that
// cloud. Script callbacks append lines to the global table `results`, and the tests pump
// `Application.update` through updateUntil until enough lines are there.
class LuaIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The identity's own initialisation must not pick the default folder.
    vnt::Application::initializeWithPath(testsupport::appdata());
    lang::event::clearEvents();
    vnt::storage::SecureStorage store;
    // Overwrites what an earlier test may have stored under these keys, so that its session is not
    // carried over to this test's cloud.
    for (char const* key : {"VelkoIdentityRefreshToken", "CloudUserProfile_default", "session_configuration"})
      store.set(key, "");
    // `record(tag)` builds a callback that writes its tag and arguments as one line, so
    // `record('fail')(2, 'x')` adds "fail 2 x". `select('#', ...)` also counts nil arguments,
    // which then appear as "nil" instead of ending the line early.
    ASSERT_EQ(lua.run("local m = plugin_vntsdk\n"
                      "local p = m.Identity_Params()\n"
                      "p.serverUrl, p.clientId, p.clientVersion, p.clientSecret = '" +
                      cloud.serverUrl() + "', '" + cloud.clientId() + "', '1.0', '" + cloud.clientSecret() +
                      "'\n"
                      "si = m.ServiceIdentity(p)\n"
                      "results = {}\n"
                      "function record(tag)\n"
                      "  return function(...)\n"
                      "    local parts = { tag }\n"
                      "    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end\n"
                      "    results[#results + 1] = table.concat(parts, ' ')\n"
                      "  end\n"
                      "end\n"),
              "");
  }
  // The state closes first, so that anything queued while its objects are destroyed is cleared
  // too.
  void TearDown() override {
    lua.close();
    lang::event::clearEvents();
  }

  // Runs Application.update from the script until it holds `count` results; `frame`
  // runs before each update.
  bool updateUntil(size_t count, std::string const& frame = std::string()) {
    // A callback that never comes ends in a false return after 30 seconds, not in a hung test.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Counts everything in `results`, including lines of earlier calls. Callers therefore empty
    // the table before starting the next operation, or the wait would end at once.
    while (results().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!frame.empty()) {
        EXPECT_EQ(lua.run(frame), "");
      }
      EXPECT_EQ(lua.run("plugin_vntsdk.Application.update()"), "");
      std::this_thread::yield();
    }
    return true;
  }

  // Fetches the whole table as one text and splits it at line breaks, so a message that contains a
  // line break would count as two results.
  std::vector<std::string> results() {
    EXPECT_EQ(lua.run("joined = table.concat(results, '\\n')"), "");
    std::string const joined = lua.global("joined");
    std::vector<std::string> out;
    if (joined.empty()) return out;
    size_t start = 0;
    for (;;) {
      // On the last piece `end` is npos and substr clips the length to the end of the text. For
      // "ab\ncd" the pieces are (0, 2) and then everything from 3.
      size_t const end = joined.find('\n', start);
      out.push_back(joined.substr(start, end - start));
      if (end == std::string::npos) return out;
      start = end + 1;
    }
  }

  std::string sessionPath() const { return "/session/1/apps/" + cloud.clientId() + "/sessions"; }

  testcloud::TestCloud cloud;
  LuaState lua;
};

TEST_F(LuaIdentityTest, FailuresReachTheFailureFunctionsWithTheMappedCodes) {
  struct Row {
    int status;
    std::string expected;
  };
  // The access token fetch logs in first: its refusal maps onto the error constants.
  for (Row const& row : std::vector<Row>{{401, "fail 2"}, {403, "fail 2"}, {412, "fail 3"}, {500, "fail 5"}}) {
    SCOPED_TRACE(row.status);
    ASSERT_EQ(lua.run("results = {}"), "");
    // The fault sits on the request that opens a session, so fetchAccessToken fails in the login
    // it does first and never gets as far as a token.
    cloud.inject(testcloud::Fault("POST", sessionPath()).fail(row.status).beforeRoute());
    ASSERT_EQ(lua.run("si:fetchAccessToken(record('ok'), record('fail'))"), "");
    ASSERT_TRUE(updateUntil(1));
    std::string const result = results()[0];
    // The compared prefix is one character longer than `expected` to take in the space after the
    // code. Without it, "fail 2" would also match a result such as "fail 21".
    EXPECT_EQ(result.substr(0, row.expected.size() + 1), row.expected + " ") << result;
  }

  // Other players' profiles report the HTTP status itself.
  ASSERT_EQ(lua.run("results = {}\n si:login(1, record('ok'), record('fail'))"), "");
  ASSERT_TRUE(updateUntil(1));
  ASSERT_EQ(results()[0], "ok");
  ASSERT_EQ(lua.run("results = {}"), "");
  // Injected only after a successful login, so the search itself fails and not the sign-in before
  // it.
  cloud.inject(testcloud::Fault("POST", "/identity/2.0/profile/search").fail(500).beforeRoute());
  ASSERT_EQ(lua.run("si:getUserProfiles({ 'a' }, record('ok'), record('fail'))"), "");
  ASSERT_TRUE(updateUntil(1));
  // "fail 500 " is nine characters; the rest is message text that the test leaves open.
  EXPECT_EQ(results()[0].substr(0, 9), "fail 500 ") << results()[0];
}

TEST_F(LuaIdentityTest, TheCloudReceivesTheIdsUpToTheFirstHoleSkippingOtherValues) {
  ASSERT_EQ(lua.run("si:login(1, record('ok'), record('fail'))"), "");
  ASSERT_TRUE(updateUntil(1));
  struct Row {
    char const* ids;
    std::string body;
  };
  // In the first row the number 7 is sent as text, while `true` and the table are skipped without
  // ending the list, so 'b' still goes out. In the second row the nil ends the list and 'c' is
  // never sent.
  for (Row const& row : std::vector<Row>{{"{ 'a', 7, true, {}, 'b' }", "publicAccountId=a&publicAccountId=7&publicAccountId=b"},
                                         {"{ 'a', nil, 'c' }", "publicAccountId=a"}}) {
    SCOPED_TRACE(row.ids);
    // Forgets the requests of the row before, so that the count of one below belongs to this row
    // alone.
    cloud.clearRequests();
    ASSERT_EQ(lua.run("results = {}\n si:getUserProfiles(" + std::string(row.ids) + ", record('ok'), record('fail'))"),
              "");
    ASSERT_TRUE(updateUntil(1));
    EXPECT_EQ(results()[0].substr(0, 3), "ok ");
    std::vector<testsupport::Request> const sent = cloud.requestsTo("POST", "/identity/2.0/profile/search");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, row.body);
  }
}

TEST_F(LuaIdentityTest, LoginWithUISignsInThroughTheNonVisualDialog) {
  std::string const accountId = testcloud::createEmailAccount(cloud, "p@x.com", "secret-password-1");
  // These must match the account just created, and must be in place before loginWithUI, because
  // nobody is there to type them.
  vnt::LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "secret-password-1", 1, 1, 2000);
  ASSERT_EQ(lua.run("si:loginWithUI(plugin_vntsdk.Identity.VIEW_SIGN_IN, record('ok'), record('fail'))"), "");
  ASSERT_TRUE(updateUntil(1));
  EXPECT_EQ(results()[0], "ok");
  ASSERT_EQ(lua.run("id, status = si:getUserProfile():getAccountId(), si:getStatus()"), "");
  // Comparing with the id the cloud gave out shows that the dialog signed in to this very account,
  // not merely that some login succeeded.
  EXPECT_EQ(lua.global("id"), accountId);
  EXPECT_EQ(lua.global("status"), "1");
}

// Reads of the borrowed profile in every frame while the login replaces it on its
// worker (run under ThreadSanitizer): the success function already sees the new one.
TEST_F(LuaIdentityTest, ProfileReadsInEveryFrameDuringALogin) {
  // The script takes `profile` before the login and reads it again in the success function, so the
  // old object has to show the new account's data.
  ASSERT_EQ(lua.run("profile = si:getUserProfile()\n"
                    "si:login(1, function() record('ok')(profile:getSharedAccountId() ~= '') end, record('fail'))"),
            "");
  // The frame script joins three getters with `..`, which raises an error on nil. A getter without
  // a value in the middle of the login would therefore fail the run check in updateUntil.
  ASSERT_TRUE(updateUntil(1, "seen = profile:getSharedAccountId() .. si:getNickname() .. si:getStatus()"));
  EXPECT_EQ(results()[0], "ok true");
  // The object handed out after the login compares equal to the one taken before it, so a script
  // may keep its profile across logins.
  ASSERT_EQ(lua.run("same = tostring(profile == si:getUserProfile())"), "");
  EXPECT_EQ(lua.global("same"), "true");
}

// A message is text, never a format; nil sends an empty one.
TEST_F(LuaIdentityTest, ServerLogSendsTheMessageAsPlainText) {
  ASSERT_EQ(lua.run("si:login(1, record('ok'), record('fail'))"), "");
  ASSERT_TRUE(updateUntil(1));
  lua_getglobal(lua.get(), "si");
  vnt::lua::ModuleObject* object = vnt::lua::toModuleObject(lua.get(), -1);
  ASSERT_NE(object, nullptr);
  // The cast is unchecked and relies on `si` having been made by `m.ServiceIdentity`. The pointer
  // stays valid after the pop because the global still holds the object.
  vnt::IdentityLevel2* account = static_cast<vnt::ServiceIdentity*>(object->ptr)->getIdentityLevel2();
  lua_pop(lua.get(), 1);

  std::string const device = vnt::TestDevice::getDeviceName();
  testcloud::testDeviceService(cloud).addDevice(device);
  vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(account);
  logger->startLogging("INFO");
  ASSERT_TRUE(logger->isEnabled());
  // Calls the function under both its nested and its flat name, so each spelling is covered by one
  // message.
  ASSERT_EQ(lua.run("plugin_vntsdk.TestDevice.serverLog('Game', 3, '100% done %s%n')\n"
                    "plugin_vntsdk.TestDevice_serverLog('Game', 3, nil)"),
            "");
  // The records are read only after the flush and the wait for the senders, since a message still
  // on its way would be missing from the list.
  logger->flushCache(false);
  logger->waitForSenders();
  std::vector<std::string> messages;
  for (testcloud::TestDeviceLogRecord const& r : testcloud::testDeviceService(cloud).logRecords(device))
    if (r.tag == "Game") messages.push_back(r.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"100% done %s%n", ""}));
  // Done while the account still exists; TearDown closes the state that owns `si`.
  vnt::ServerLogger::releaseIdentity(account);
}

}  // namespace
