/*
 * Checks asynchronous requests at their awkward moments, and the bounds on traces, error texts and
 * reply bodies. A worker thread performs the exchange and queues the delivery, and the handler
 * runs later, inside Application::update on the test's own thread, so a test can step in between
 * the two. SignallingProxy tells when an exchange has ended and GatedIdentity keeps a login open
 * until released, which lets the tests choose the moment without sleeping. The event queue is
 * shared, so the fixture empties it before and after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "core/IdentityBaseImpl.h"
#include "lang/EventQueue.h"
#include "lang/Mutex.h"
#include "net/HttpRequest.h"
#include "support/Flag.h"
#include "support/HttpServer.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpClient.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/Request.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Tokens.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::Flag;
using testsupport::HttpServer;
using testsupport::Reply;

// The default transport, raising a flag once an exchange has ended (the worker
// queues its delivery right after).
class SignallingProxy : public vnt::CloudNetworkAccessProxy {
 public:
  net::HttpResponse get(std::string const& url, std::set<std::string> const& headers, int timeout,
                        vnt::HttpProgressDelegate const& progress, vnt::HttpReceiveDelegate const& receive,
                        unsigned long replyLimit) override {
    // The guard's destructor raises the flag when the call is left, by return or by exception, so
    // an aborted exchange is reported just like a completed one.
    Signal signal(ended);
    return CloudNetworkAccessProxy::get(url, headers, timeout, progress, receive, replyLimit);
  }
  net::HttpResponse post(std::string const& url, std::string const& body, std::set<std::string> const& headers,
                         int timeout, unsigned long replyLimit) override {
    Signal signal(ended);
    return CloudNetworkAccessProxy::post(url, body, headers, timeout, replyLimit);
  }
  using CloudNetworkAccessProxy::get;
  using CloudNetworkAccessProxy::post;

  Flag ended;

 private:
  struct Signal {
    explicit Signal(Flag& flag) : m_flag(flag) {}
    ~Signal() { m_flag.set(); }
    Flag& m_flag;
  };
};

// Hands out "access-N" after a login that waits until the test releases it.
class GatedIdentity : public vnt::IdentityBase {
 public:
  explicit GatedIdentity(std::string url) : m_url(std::move(url)) {}

  void login() override {
    // Held for the whole login, the wait included, so a thread that needs this lock is stopped
    // until the test sets release.
    lang::Mutex::Lock guard(getImpl().getLock());
    // Written before entered is set. A test that has waited for entered can therefore read this
    // plain field.
    loginThread = std::this_thread::get_id();
    int const number = ++logins;
    entered.set();
    release.wait();
    updateTokens(vnt::Tokens("access-" + std::to_string(number), "refresh", 0, "seg"));
  }
  std::string getServerUrl() const override { return m_url; }
  std::string getDistributionChannel() const override { return ""; }
  std::string getClientId() const override { return "client"; }

  std::atomic<int> logins{0};
  std::thread::id loginThread;
  Flag entered;
  Flag release;

 private:
  std::string m_url;
};

class HttpAsyncBounds : public ::testing::Test {
 protected:
  void SetUp() override { lang::event::clearEvents(); }
  void TearDown() override { lang::event::clearEvents(); }

  // Runs the updates back to back without waiting for any result. It is meant for showing that
  // nothing gets delivered.
  void pump(int frames) {
    for (int i = 0; i < frames; ++i) vnt::Application::update();
  }
};

// The freed-memory case among them: a cloud client (and the service owning it)
// deleted while its reply waits for the next update.
TEST_F(HttpAsyncBounds, QueuedReplyNeverRunsAfterCancelOrItsOwnersDestruction) {
  HttpServer server;
  server.route("GET", "/svc/1/x", Reply::text(200, "ok"));
  GatedIdentity identity(server.baseUrl());
  // Released in advance, so that a login, should one happen, could not block the worker. With the
  // token set below none should be needed.
  identity.release.set();
  identity.updateTokens(vnt::Tokens("held", "refresh", 0, "seg"));

  // What happens between the end of the exchange and the next update.
  struct Race {
    char const* name;
    // The pointers come by reference so that a case can destroy the objects and the loop can see
    // that they are gone.
    std::function<void(std::unique_ptr<vnt::HttpClient>&, std::unique_ptr<vnt::HttpCloudClient>&, int id)> cancel;
  };
  Race const races[] = {
      {"request cancelled by id",
       [](std::unique_ptr<vnt::HttpClient>& client, std::unique_ptr<vnt::HttpCloudClient>&, int id) {
         client->cancel(id);
       }},
      {"requests of the owner cancelled",
       [](std::unique_ptr<vnt::HttpClient>& client, std::unique_ptr<vnt::HttpCloudClient>& owner, int) {
         client->cancel(owner.get());
       }},
      {"owner destroyed",
       [](std::unique_ptr<vnt::HttpClient>&, std::unique_ptr<vnt::HttpCloudClient>& owner, int) { owner.reset(); }},
      {"owner and client destroyed",
       [](std::unique_ptr<vnt::HttpClient>& client, std::unique_ptr<vnt::HttpCloudClient>& owner, int) {
         // The owner was built on a reference to this client, so it has to go first.
         owner.reset();
         client.reset();
       }},
  };
  for (Race const& race : races) {
    SCOPED_TRACE(race.name);
    // The flag goes up shortly before the worker queues its delivery, so the cancellation may fall
    // on either side of that step. Several rounds give both orders a chance.
    for (int round = 0; round < 10; ++round) {
      // Declared ahead of the client, which keeps a plain pointer to it, and so destroyed after
      // it.
      SignallingProxy proxy;
      auto client = std::make_unique<vnt::HttpClient>();
      client->setNetworkAccessProxy(&proxy);
      auto owner = std::make_unique<vnt::HttpCloudClient>(*client);
      // The handler holds its own share of the counter. A delivery that came too late would still
      // write to valid memory and show up as a wrong count.
      auto delivered = std::make_shared<int>(0);
      int const id = owner->get(identity, vnt::ServiceRequest("svc", "1", "x"),
                                [delivered](net::HttpResponse) { ++*delivered; }, vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
      ASSERT_TRUE(proxy.ended.wait());
      race.cancel(client, owner, id);
      pump(5);
      EXPECT_EQ(0, *delivered);
      // Empty in the case that destroys the client as well.
      if (client) {
        EXPECT_EQ(0, client->countThreads());
      }
      owner.reset();
    }
  }
}

TEST_F(HttpAsyncBounds, CancelAbortsTheExchangeUnderWay) {
  HttpServer server;
  server.route("GET", "/silent", Reply::stalled());
  SignallingProxy proxy;
  vnt::HttpClient client;
  client.setNetworkAccessProxy(&proxy);
  int delivered = 0;
  int const id = client.get(vnt::Request(server.url("/silent")), [&](net::HttpResponse) { ++delivered; }, nullptr);
  // Makes sure the request has reached the server, so that cancel meets a running exchange and not
  // one yet to start.
  ASSERT_TRUE(server.waitForRequests(1));
  auto const cancelled = Clock::now();
  // The return value is the number of requests cancelled.
  EXPECT_EQ(1, client.cancel(id));
  ASSERT_TRUE(proxy.ended.wait());
  // The route stalls and gives no reply, so an end this soon must come from the cancellation.
  EXPECT_LT(Clock::now() - cancelled, milliseconds(500));
  pump(5);
  EXPECT_EQ(0, delivered);
}

TEST_F(HttpAsyncBounds, ExpiredTokenIsRenewedOnTheWorkerWhileUpdateStaysFast) {
  HttpServer server;
  server.route("GET", "/svc/1/x", Reply::text(200, "fresh"));
  GatedIdentity identity(server.baseUrl());  // holds no token: the first request logs in
  vnt::HttpCloudClient client;
  std::string body;
  // The login below stays open until the test releases it: had the host's
  // thread waited for it, the call and the frames would not return before that
  // (the bounds only turn such a hang into a quick failure).
  auto const started = Clock::now();
  client.get(identity, vnt::ServiceRequest("svc", "1", "x"), [&](net::HttpResponse r) { body = r.body; },
             vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
  EXPECT_LT(Clock::now() - started, milliseconds(2000));
  // From here on the worker is inside login, and loginThread may be read.
  ASSERT_TRUE(identity.entered.wait());
  EXPECT_NE(std::this_thread::get_id(), identity.loginThread);
  for (int i = 0; i < 20; ++i) {
    auto const frame = Clock::now();
    vnt::Application::update();
    EXPECT_LT(Clock::now() - frame, milliseconds(2000));
  }
  // Twenty updates have passed and the handler has not run, since the request cannot be sent
  // before the login has produced a token.
  EXPECT_EQ("", body);
  identity.release.set();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !body.empty(); }));
  EXPECT_EQ("fresh", body);
  // The request carried the token of the login just released. The count of 1 below shows that no
  // second login was made.
  EXPECT_EQ("access-1", server.lastRequest().header("X-Access-Token"));
  EXPECT_EQ(1, identity.logins.load());
}

TEST_F(HttpAsyncBounds, FailedRenewalReachesTheHandlerAsItsStatus) {
  HttpServer server;
  server.route("GET", "/svc/1/x", Reply::text(200, "never"));
  // Fails at once instead of waiting at the gate, so nothing has to be released here.
  struct FailingIdentity : GatedIdentity {
    using GatedIdentity::GatedIdentity;
    void login() override { throw vnt::Exception("no login today", 403); }
  } identity(server.baseUrl());
  vnt::HttpCloudClient client;
  client.get(identity, vnt::ServiceRequest("svc", "1", "x"), [](net::HttpResponse) { ADD_FAILURE(); },
             vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
  // As for any failed service call: the handler throws out of update.
  int status = 0;
  std::string message;
  auto const deadline = Clock::now() + std::chrono::seconds(30);
  // Status 0 stands for "nothing thrown yet". The deadline turns a missing delivery into a failed
  // comparison instead of an endless loop.
  while (status == 0 && Clock::now() < deadline) {
    try {
      vnt::Application::update();
    } catch (vnt::Exception const& e) {
      status = e.getStatus();
      message = e.what();
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(403, status);
  EXPECT_EQ("no login today", message);
  // Without a token the service request is not sent at all.
  EXPECT_EQ(0u, server.requestCount());
}

TEST_F(HttpAsyncBounds, LargeBodiesAreCutInTracesAndFailuresAndOversizedRepliesFail) {
  std::string const big(100000, 'z');
  HttpServer server;
  server.route("POST", "/echo", Reply::text(200, big));
  server.route("GET", "/svc/1/x", Reply::text(500, big));
  vnt::HttpClient client;
  {
    testsupport::LogCapture log;
    std::string const upload(100000, 'u');
    vnt::Request request(server.url("/echo"));
    request << vnt::PlainBody(upload);
    EXPECT_EQ(big, client.post(request).body);
    int traced = 0;
    for (auto const& record : log.records()) {
      // rfind with position 0 tests for a prefix. The "http" in the first one skips the trace
      // lines for request headers, which have a header name in that place.
      if (record.message.rfind("Request: POST http", 0) != 0 && record.message.rfind("Response: ", 0) != 0) continue;
      ++traced;
      // Far below the 100000 bytes of the body, with some room beyond 4096 for the prefix, the URL
      // and the cut note.
      EXPECT_LT(record.message.size(), 4400u);
      EXPECT_NE(std::string::npos, record.message.find("[cut: 100000 bytes in all]"));
    }
    EXPECT_EQ(2, traced);
  }

  GatedIdentity identity(server.baseUrl());
  // With a token held no login is needed; one would wait for release, which this test does not
  // set.
  identity.updateTokens(vnt::Tokens("held", "refresh", 0, "seg"));
  try {
    vnt::HttpCloudClient(client).get(identity, vnt::ServiceRequest("svc", "1", "x"),
                                     vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
    ADD_FAILURE() << "a 500 was returned";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
    // The error text keeps the first 4096 bytes of the body and then states the full size.
    EXPECT_EQ(big.substr(0, 4096) + "... [cut: 100000 bytes in all]", e.what());
  }

  // The default limits belong to the whole process, so the old value is kept here and put back at
  // the end for the tests that follow.
  net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
  net::HttpRequest::setDefaultBodyLimit(50000);
  try {
    // The same route answered this client without trouble above; the 100000 bytes now exceed the
    // limit of 50000, and the call throws instead of returning a shortened body.
    client.post(vnt::Request(server.url("/echo")));
    ADD_FAILURE() << "an oversized reply was kept";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(-1, e.getStatus());
    EXPECT_STREQ("HTTP Exception: Reply body larger than 50000 bytes", e.what());
  }
  net::HttpRequest::setDefaultBodyLimit(saved.bodyBytes);
}

}  // namespace
