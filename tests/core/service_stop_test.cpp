// Services destroyed while their exchange waits on a silent server return within
// a fraction of the stall limit and report nothing afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "support/HttpServer.h"
#include "support/Pump.h"
#include "vnt/Application.h"
#include "vnt/Configuration.h"
#include "vnt/ContentCache.h"
#include "vnt/IdentityBase.h"
#include "vnt/Time.h"
#include "vnt/Tokens.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::HttpServer;
using testsupport::Reply;

// Holds a token already, so every request goes straight to the server.
class HeldIdentity : public vnt::IdentityBase {
 public:
  explicit HeldIdentity(std::string url) : m_url(std::move(url)) {
    // The token is set in the constructor, so it is in place before a service is given this
    // identity's address.
    updateTokens(vnt::Tokens("held", "refresh", 0, "seg"));
  }
  void login() override {}
  std::string getServerUrl() const override { return m_url; }
  std::string getDistributionChannel() const override { return ""; }
  std::string getClientId() const override { return "client"; }

 private:
  std::string m_url;
};

TEST(ServiceStop, DestroyedDuringASilentExchangeReturnsPromptlyWithoutCallbacks) {
  HttpServer server;
  // The fallback answers whatever path a service asks for, so each row's exchange is left waiting
  // without the test knowing its URL.
  server.setFallback([](testsupport::Request const&) { return Reply::stalled(); });
  HeldIdentity identity(server.baseUrl());
  int reports = 0;

  struct Row {
    char const* name;
    // For the cache row this stays 1 although four downloads are queued: the first one stalls and
    // the other three must wait behind it.
    std::size_t requests;  // that reach the server before the destruction
    std::function<std::shared_ptr<void>()> start;
  };
  Row const rows[] = {
      {"time", 1,
       [&] {
         auto time = std::make_shared<vnt::Time>(&identity);
         time->get([&](long) { ++reports; }, [&](int, std::string const&) { ++reports; });
         // The cast to void keeps the deleter made with the object, so the reset below still runs
         // the destructor of the real type.
         return std::static_pointer_cast<void>(time);
       }},
      {"configuration", 1,
       [&] {
         auto configuration = std::make_shared<vnt::Configuration>(&identity);
         configuration->fetch(
             "key", [&](std::string const&, std::string const&) { ++reports; }, [&](std::string const&) { ++reports; });
         return std::static_pointer_cast<void>(configuration);
       }},
      {"content cache with four downloads queued", 1,
       [&] {
         auto cache = std::make_shared<vnt::ContentCache>("serviceStop", 1000);
         for (int i = 0; i < 4; ++i) cache->request(server.url("/file" + std::to_string(i) + ".png"), "");
         return std::static_pointer_cast<void>(cache);
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // The server counts over the whole test, so each row measures from its own start: 0, 1 and 2
    // here.
    std::size_t const before = server.requestCount();
    std::shared_ptr<void> service = row.start();
    // Without this wait the service could be destroyed before its request went out, and no blocked
    // exchange would be interrupted.
    ASSERT_TRUE(server.waitForRequests(before + row.requests));
    auto const destroyed = Clock::now();
    service.reset();
    // Unstopped, the exchange would last the stall limit (30 s by default).
    EXPECT_LT(Clock::now() - destroyed, std::chrono::seconds(3));
    // Results are delivered by update on this thread, so a callback left in the queue would run
    // here and raise the count. The request count then shows that no queued download started after
    // the destruction.
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(0, reports);
    EXPECT_EQ(before + row.requests, server.requestCount());
  }
}

}  // namespace
