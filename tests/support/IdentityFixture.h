#pragma once

// Shared pieces of the identity service tests: one application data folder and one
// loopback graph API per program, a fixture with a fresh test cloud and registry
// per test, and an update pump that marks when the host's thread is inside update.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "social/SocialImpl.h"
#include "support/HttpServer.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/TempFolder.h"
#include "support/cloud/SessionService.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Identity.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/Social.h"

namespace identitytest {

// The program's data folder (fixed through the game's own call, as a game does
// before it builds an identity) and the graph API the social facade reads.
class IdentityEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder.reset(new testsupport::TempFolder());
    vnt::Application::initializeWithPath(m_folder->path());
    m_graph.reset(new testsupport::HttpServer());
    sm_graph = m_graph.get();
    // Before the facade is first built: no token file, graph API on loopback.
    vnt::Social::Impl::setAccessTokenFilePath(m_folder->path() + "/no-token-file");
    vnt::Social::Impl::setGraphApiUrl(m_graph->url("/graph/"));
  }
  void TearDown() override {
    sm_graph = nullptr;
    m_graph.reset();
    m_folder.reset();
  }

  static testsupport::HttpServer& graph() { return *sm_graph; }

 private:
  std::unique_ptr<testsupport::TempFolder> m_folder;
  std::unique_ptr<testsupport::HttpServer> m_graph;
  static testsupport::HttpServer* sm_graph;
};

using LogLines = testsupport::LogCapture;
using testsupport::insideUpdate;
using testsupport::pumpUntil;

// What a login call reported, checked to arrive inside update on this thread.
struct LoginResult {
  int successes = 0;
  int failures = 0;
  int code = 0;
  std::string message;
  bool outsideUpdate = false;

  bool done() const { return successes + failures > 0; }
  vnt::Identity::LoginSuccess onSuccess() {
    return [this]() {
      if (!insideUpdate()) outsideUpdate = true;
      ++successes;
    };
  }
  vnt::Identity::LoginFailure onFailure() {
    return [this](int c, std::string const& m) {
      if (!insideUpdate()) outsideUpdate = true;
      ++failures;
      code = c;
      message = m;
    };
  }
};

// A fresh test cloud and an empty registry per test.
class IdentityFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier tests' deferred calls run now, not inside this test.
    vnt::Application::update();
    vnt::storage::SecureStorage store;
    for (char const* key : {"VelkoIdentityRefreshToken", "CloudUserProfile_default", "session_configuration"})
      store.set(key, "");
    vnt::Social::getInstance()->login(vnt::Social::SERVICE_FACEBOOK, vnt::Social::LoginCallback());
    graph().removeRoutes();
    graph().clearRequests();
  }

  vnt::Identity::Params params() const {
    vnt::Identity::Params p;
    p.serverUrl = m_cloud.serverUrl();
    p.clientId = m_cloud.clientId();
    p.clientVersion = "1.0";
    p.clientSecret = m_cloud.clientSecret();
    return p;
  }

  std::unique_ptr<vnt::Identity> newIdentity() { return std::unique_ptr<vnt::Identity>(new vnt::Identity(params())); }

  // Logs in and pumps until the login reported.
  LoginResult login(vnt::Identity& identity, vnt::Identity::LoginMethod method = vnt::Identity::LOGIN_AUTO) {
    LoginResult result;
    identity.login(method, result.onSuccess(), result.onFailure());
    EXPECT_TRUE(pumpUntil([&] { return result.done(); }));
    EXPECT_FALSE(result.outsideUpdate);
    return result;
  }

  std::string sessionPath() const { return "/session/1/apps/" + m_cloud.clientId() + "/sessions"; }

  std::vector<testsupport::Request> sessionRequests() const { return m_cloud.requestsTo("POST", sessionPath()); }

  // The "refresh"."token" member of a session request: the token, or "null".
  static std::string sentRefreshToken(testsupport::Request const& request) {
    util::JSON body;
    body.parse(request.body);
    util::JSON const& token = body.get("refresh").get("token");
    return token.isNull() ? "null" : token.getString();
  }

  static std::string stored(std::string const& key) { return vnt::storage::SecureStorage().get(key); }

  static testsupport::HttpServer& graph() { return IdentityEnvironment::graph(); }

  testcloud::TestCloud m_cloud;
};

}  // namespace identitytest

#define VNT_IDENTITY_TEST_ENVIRONMENT()                                                                   \
  testsupport::HttpServer* identitytest::IdentityEnvironment::sm_graph = nullptr;                         \
  static ::testing::Environment* const vnt_identity_environment_ =                                        \
      ::testing::AddGlobalTestEnvironment(new ::identitytest::IdentityEnvironment)
