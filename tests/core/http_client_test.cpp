/*
 * Checks the HTTP client from single blocking calls up to asynchronous delivery, mostly against a
 * local test server. A blocking call returns whatever status the server sent and throws a
 * vnt::Exception with status -1 when the exchange itself fails; an asynchronous one hands such a
 * failure to its handler, which runs inside Application::update. Two more groups replace the
 * transport by a recording one, to see what the client passes on, and capture the log, to see what
 * the trace reveals. The default body limit and the request factory are process-wide, so the tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/Pump.h"
#include "lang/EventQueue.h"
#include "support/HttpServer.h"
#include "vnt/Body.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpClient.h"
#include "vnt/MainThread.h"
#include "vnt/Request.h"

namespace {

using testsupport::HttpServer;
using testsupport::Reply;

// A loopback URL on which nothing listens.
std::string closedPortUrl() {
  HttpServer server;
  std::string const url = server.url("/gone");
  // Starting a server first yields a port that was free a moment ago; once it is stopped, a
  // connection there is refused.
  server.stop();
  return url;
}

// Runs f and hands back a copy of the exception, so that a test can check text and status
// together. Exceptions of other types pass through and fail the test on their own.
vnt::Exception exceptionOf(std::function<void()> const& f) {
  try {
    f();
  } catch (vnt::Exception const& e) {
    return e;
  }
  ADD_FAILURE() << "no vnt::Exception";
  // A stand-by value after the recorded failure: its status 0 differs from the -1 expected by the
  // callers, which can go on without a special case.
  return vnt::Exception("none", 0);
}

TEST(HttpClient, BlockingCallsSendUrlHeadersAndBodyAndReturnAnyStatus) {
  HttpServer server;
  server.route("GET", "/items", Reply::text(200, "list"));
  server.route("POST", "/items", Reply::json(201, "{\"id\":1}"));
  server.route("DELETE", "/items/1", Reply::text(404, "missing"));
  vnt::HttpClient client;

  vnt::Request get(server.url("/items"));
  // The type of the operand decides where it goes: a pair becomes a query parameter, a plain
  // string a header line.
  get << std::make_pair(std::string("q"), std::string("a b")) << std::string("X-One: 1") << std::string("X-Two: 2");
  net::HttpResponse r = client.get(get);
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("list", r.body);
  testsupport::Request seen = server.lastRequest();
  EXPECT_EQ("GET", seen.method);
  // The space in the value is sent as %20, not as a plus sign.
  EXPECT_EQ("/items?q=a%20b", seen.target);
  EXPECT_EQ("1", seen.header("X-One"));
  EXPECT_EQ("2", seen.header("X-Two"));

  vnt::FormData form;
  form.append("name", "x y");
  vnt::Request post(server.url("/items"));
  post << vnt::FormDataBody(form);
  r = client.post(post);
  EXPECT_EQ(201, r.status);
  seen = server.lastRequest();
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ("name=x%20y", seen.body);
  // The test set no such header; it comes with the form body.
  EXPECT_EQ("application/x-www-form-urlencoded", seen.header("Content-type"));

  r = client.del(vnt::Request(server.url("/items/1")));
  EXPECT_EQ(404, r.status);  // a status is data here, not a failure
  EXPECT_EQ("missing", r.body);
  EXPECT_EQ("DELETE", server.lastRequest().method);
}

TEST(HttpClient, ReceiveDelegateTakesTheBody) {
  HttpServer server;
  server.route("GET", "/big", Reply::text(200, std::string(5000, 'z')));
  struct Sink {
    std::string data;
    // Returns the number of bytes consumed, here all that were offered. The body may arrive in
    // several pieces, hence the append.
    unsigned long take(char const* p, unsigned long n) {
      data.append(p, n);
      return n;
    }
  } sink;
  vnt::HttpClient client;
  net::HttpResponse r =
      client.get(vnt::Request(server.url("/big")), vnt::HttpProgressDelegate(), vnt::HttpReceiveDelegate(&sink, &Sink::take));
  EXPECT_EQ(200, r.status);
  // Bytes given to the delegate are not collected in the response a second time.
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(std::string(5000, 'z'), sink.data);
}

// A transport that records what the client hands it.
class RecordingProxy : public vnt::NetworkAccessProxy {
 public:
  net::HttpResponse get(std::string const& url, std::set<std::string> const& headers, int timeout) override {
    return record("GET", url, headers, timeout);
  }
  net::HttpResponse get(std::string const& url, std::set<std::string> const& headers, int timeout,
                        vnt::HttpProgressDelegate const&, vnt::HttpReceiveDelegate const&) override {
    // The plus sign tells this overload from the plain get, so a test can see which of the two the
    // client chose.
    return record("GET+", url, headers, timeout);
  }
  net::HttpResponse post(std::string const& url, std::string const&, std::set<std::string> const& headers,
                         int timeout) override {
    return record("POST", url, headers, timeout);
  }
  net::HttpResponse del(std::string const& url, std::set<std::string> const& headers, int timeout) override {
    return record("DELETE", url, headers, timeout);
  }

  // When set, it is called at the start of each exchange, to stand for a transport that fails with
  // an exception of the test's choice.
  std::function<void()> m_throw;
  std::string m_method;
  // A value that no check expects, so that a call which did not reach the proxy is noticed.
  int m_timeout = -99;

 private:
  net::HttpResponse record(char const* method, std::string const&, std::set<std::string> const&, int timeout) {
    // Comes first, so a throwing hook leaves the recorded method and timeout as they were.
    if (m_throw) m_throw();
    m_method = method;
    m_timeout = timeout;
    net::HttpResponse r;
    r.status = 200;
    return r;
  }
};

TEST(HttpClient, ConnectionTimeoutIsTheRequestsOwnElseTheDefault) {
  RecordingProxy proxy;
  vnt::HttpClient client;
  client.setNetworkAccessProxy(&proxy);
  // Sends one request through the proxy and returns the timeout the proxy was given. The address
  // is not contacted, since the proxy answers by itself.
  auto timeoutFor = [&](int own) {
    vnt::Request request("http://127.0.0.1:9/");
    request.setConnectionTimeout(own);
    client.get(request);
    return proxy.m_timeout;
  };
  // Without a default (the state of a fresh process) a request without its own has none.
  if (vnt::Cloud::requestTimeout() == 0) {
    EXPECT_EQ(0, timeoutFor(0));
  }
  EXPECT_EQ(5000, timeoutFor(5000));
  vnt::Cloud::setRequestTimeout(30000);
  EXPECT_EQ(5000, timeoutFor(5000));
  // A request value of 0 means "none of its own" and takes the default of 30000. The 5000 above
  // wins over that default, and -1 counts as the request's own value.
  EXPECT_EQ(30000, timeoutFor(0));
  EXPECT_EQ(-1, timeoutFor(-1));  // handed on; the transport applies only positive values

  client.post(vnt::Request("u"), true);
  EXPECT_EQ("POST", proxy.m_method);
  client.del(vnt::Request("u"));
  EXPECT_EQ("DELETE", proxy.m_method);
  struct Progress {
    bool on(double, double, double, double) { return true; }
  } progress;
  client.get(vnt::Request("u"), vnt::HttpProgressDelegate(&progress, &Progress::on));
  // Giving a progress delegate alone is enough to select the overload with delegates.
  EXPECT_EQ("GET+", proxy.m_method);
  client.setNetworkAccessProxy(nullptr);
}

TEST(HttpClient, TransferFailuresBecomeExceptionsWithStatusMinusOne) {
  vnt::HttpClient client;
  vnt::Exception refused = exceptionOf([&] { client.get(vnt::Request(closedPortUrl())); });
  EXPECT_EQ(-1, refused.getStatus());
  // Tests for the prefix only, as the rest of the text comes from the transport and depends on the
  // platform.
  EXPECT_EQ(0u, std::string(refused.what()).find("HTTP Exception: ")) << refused.what();

  HttpServer server;
  vnt::Request malformed(server.url("/x"));
  // A header line needs a colon. This one fails the call although the server is up and reachable.
  malformed << std::string("NoColonHere");
  vnt::Exception bad = exceptionOf([&] { client.get(malformed); });
  EXPECT_STREQ("HTTP Exception: Malformed header NoColonHere", bad.what());
  EXPECT_EQ(-1, bad.getStatus());

  RecordingProxy proxy;
  client.setNetworkAccessProxy(&proxy);
  proxy.m_throw = [] { throw std::runtime_error("proxy broke"); };
  vnt::Exception standard = exceptionOf([&] { client.post(vnt::Request("u")); });
  EXPECT_STREQ("Standard exception: proxy broke", standard.what());
  // A vnt::Exception out of the transport is treated like any other standard one. Its 404 is
  // replaced by -1, so a caller cannot take it for a status sent by the server.
  proxy.m_throw = [] { throw vnt::Exception("inner", 404); };
  vnt::Exception inner = exceptionOf([&] { client.del(vnt::Request("u")); });
  EXPECT_STREQ("Standard exception: inner", inner.what());
  EXPECT_EQ(-1, inner.getStatus());
  // An int carries no message, so the text is a fixed one.
  proxy.m_throw = [] { throw 7; };
  vnt::Exception unknown = exceptionOf([&] { client.get(vnt::Request("u")); });
  EXPECT_STREQ("Unknown exception", unknown.what());
  client.setNetworkAccessProxy(nullptr);
}

// Picks the untagged request and response lines out of the log, in the order logged. The priority
// is checked here, so each test that compares a trace also checks that it is logged at debug
// level.
std::vector<std::string> traceOf(testsupport::LogCapture const& log) {
  std::vector<std::string> lines;
  for (auto const& r : log.records())
    if (r.tag.empty() && (r.message.rfind("Request: ", 0) == 0 || r.message.rfind("Response: ", 0) == 0)) {
      EXPECT_EQ(lang::log::PRIORITY_DEBUG, r.priority);
      lines.push_back(r.message);
    }
  return lines;
}

TEST(HttpClient, TraceShowsRequestHeadersAndResponseExceptQuietPosts) {
  HttpServer server;
  server.route("*", "/t", Reply::text(200, "ok"));
  vnt::HttpClient client;
  {
    testsupport::LogCapture log;
    vnt::Request request(server.url("/t"));
    // Added in reverse on purpose: the trace lists the headers sorted, X-A before X-B.
    request << std::string("X-B: 2") << std::string("X-A: 1");
    client.get(request);
    EXPECT_EQ((std::vector<std::string>{"Request: GET " + server.url("/t"), "Request: GET X-A: 1",
                                        "Request: GET X-B: 2", "Response: 200 ok\n"}),
              traceOf(log));
  }
  {
    testsupport::LogCapture log;
    std::string const text = "hello";
    vnt::Request request(server.url("/t"));
    request << vnt::PlainBody(text);
    client.post(request);
    EXPECT_EQ((std::vector<std::string>{"Request: POST " + server.url("/t") + " Data:hello",
                                        "Request: POST Content-type: text/plain", "Response: 200 ok\n"}),
              traceOf(log));
  }
  {
    testsupport::LogCapture log;
    // The second argument makes the post quiet: neither the request nor the response leaves a
    // trace line.
    client.post(vnt::Request(server.url("/t")), true);
    EXPECT_TRUE(traceOf(log).empty());
  }
}

TEST(HttpClient, TraceOfALoginExchangeShowsNoCredential) {
  // The secrets of a login-like exchange: none may reach any log record.
  std::vector<std::string> const secrets = {"AT-header-1111", "SIG-2222", "SALT-3333",  "PW-4444",  "RT-5555",
                                            "L1RT-6666",      "AT-7777",  "RT-8888",    "AT-9999",  "RT-0000",
                                            "QTOK-1212",      "SIG-3434", "SALT-5656",  "RT-7878",  "SECRET-9090"};
  HttpServer server;
  // Credentials appear here at the top level and inside a nested object, next to harmless values,
  // so the masking has to go by field and depth and not just by the first match.
  server.route("POST", "/identity/2.0/access",
               Reply::json(200, "{\"accessToken\": \"AT-7777\", \"refreshToken\":\"RT-8888\", \"expiresIn\":3600, "
                                "\"segment\":\"3\", \"userAuth\":{\"accessToken\":\"AT-9999\",\"refreshToken\":"
                                "\"RT-0000\"}, \"tokens\":[\"x\"]}"));
  // The null is no credential, and the check further down expects it to stay readable.
  server.route("POST", "/session", Reply::json(401, "{\"error\":\"bad\",\"token\":null}"));
  server.route("GET", "/profile", Reply::text(200, "fine"));
  vnt::HttpClient client;
  testsupport::LogCapture log;

  vnt::FormData form;
  form.append("clientId", "app-1");
  form.append("clientSignature", "SIG-2222");
  form.append("clientSalt", "SALT-3333");
  form.append("password", "PW-4444");
  form.append("refreshToken", "RT-5555");
  form.append("level1RefreshToken", "L1RT-6666");
  vnt::Request access(server.url("/identity/2.0/access"));
  // One header that has to be masked and one that has to stay.
  access << vnt::FormDataBody(form) << std::string("X-Access-Token: AT-header-1111") << std::string("Velko-Sgs: 3");
  EXPECT_EQ(200, client.post(access).status);

  // Sent as plain text and not as a form, so the masking must recognise JSON by itself. The last
  // member has an object as its value, whose content must disappear too.
  std::string const session =
      "{\"access\":{\"clientId\":\"app-1\",\"clientSignature\":\"SIG-3434\",\"clientSalt\":\"SALT-5656\"},"
      "\"refresh\":{\"token\":\"RT-7878\"},\"clientSecret\":{\"v\":\"SECRET-9090\"}}";
  vnt::Request login(server.url("/session"));
  login << vnt::PlainBody(session);
  EXPECT_EQ(401, client.post(login).status);

  vnt::Request profile(server.url("/profile"));
  // This credential travels in the URL, which the trace prints as well.
  profile << std::make_pair(std::string("accessToken"), std::string("QTOK-1212"))
          << std::make_pair(std::string("view"), std::string("full"));
  EXPECT_EQ(200, client.get(profile).status);

  // Searches the complete captured log, not just the trace lines, so a credential in any other
  // record would be found too.
  std::string const text = log.allText();
  for (std::string const& secret : secrets) EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
  // What is not a credential still shows, so the trace stays useful.
  EXPECT_NE(std::string::npos, text.find("clientId=app-1&clientSignature=***&clientSalt=***")) << text;
  EXPECT_NE(std::string::npos, text.find("X-Access-Token: ***"));
  EXPECT_NE(std::string::npos, text.find("Velko-Sgs: 3"));
  EXPECT_NE(std::string::npos, text.find("\"expiresIn\":3600"));
  EXPECT_NE(std::string::npos, text.find("\"token\":null"));
  EXPECT_NE(std::string::npos, text.find("view=full"));
  // And the server still received every value.
  EXPECT_NE(std::string::npos, server.requests()[0].body.find("SIG-2222"));
}

TEST(HttpClient, TraceShowsOnlyTheSizeOfPersonalContent) {
  HttpServer server;
  server.route("POST", "/chat", Reply::json(200, "{\"response\":\"see you at nine\"}"));
  vnt::HttpClient client;
  testsupport::LogCapture log;
  vnt::Request request(server.url("/chat"));
  request << vnt::PlainBody("meet me at the bridge");
  // The mark on the request covers the reply too: both bodies are reduced to their sizes, 21 bytes
  // sent and 30 received, while URL, headers and status remain visible.
  request.setPersonalContent(true);
  EXPECT_EQ(200, client.post(request).status);
  EXPECT_EQ((std::vector<std::string>{"Request: POST " + server.url("/chat") + " Data:[21 bytes of personal content]",
                                      "Request: POST Content-type: text/plain",
                                      "Response: 200 [30 bytes of personal content]\n"}),
            traceOf(log));
  EXPECT_EQ("meet me at the bridge", server.lastRequest().body);
}

TEST(HttpClient, ARequestsReplyLimitBoundsTheBodyKept) {
  HttpServer server;
  // Each reply is 3000 bytes long, and the rows below place their limits around that number.
  server.route("*", "/r", Reply::text(200, std::string(3000, 'r')));
  vnt::HttpClient client;
  net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
  struct Row {
    unsigned long process;  // the process's body limit
    unsigned long limit;    // the request's
    char const* failure;    // "" when the body is kept
  } const rows[] = {
      {saved.bodyBytes, 0, ""},
      {saved.bodyBytes, 3000, ""},
      {saved.bodyBytes, 2999, "HTTP Exception: Reply body larger than 2999 bytes"},
      {0, 2999, "HTTP Exception: Reply body larger than 2999 bytes"},
      {2000, 2999, "HTTP Exception: Reply body larger than 2000 bytes"},  // never loosened
      {2000, 0, "HTTP Exception: Reply body larger than 2000 bytes"},
  };
  for (Row const& row : rows) {
    net::HttpRequest::setDefaultBodyLimit(row.process);
    vnt::Request request(server.url("/r"));
    request.setReplyLimit(row.limit);
    // Stays empty when the call succeeds, so a single comparison covers the rows that keep the
    // body and those that fail.
    std::string failure;
    try {
      EXPECT_EQ(3000u, client.get(request).body.size());
    } catch (vnt::Exception const& e) {
      failure = e.what();
      EXPECT_EQ(-1, e.getStatus());
    }
    EXPECT_EQ(row.failure, failure) << row.process << " " << row.limit;
    // The other exchanges apply it as well.
    if (row.limit == 2999 && row.process == saved.bodyBytes) {
      // Checked for one row only, to show that post and delete respect the request's limit like
      // get does.
      EXPECT_THROW(client.post(request), vnt::Exception);
      EXPECT_THROW(client.del(request), vnt::Exception);
    }
  }
  // Puts back the process-wide value that the loop has changed.
  net::HttpRequest::setDefaultBodyLimit(saved.bodyBytes);
}

TEST(HttpClient, TraceMasksPersonalData) {
  std::vector<std::string> const hidden = {"p@example.org", "555-1234", "1990-01-01", "Ann-F1", "Lee-L1",
                                           "q@example.org", "PAUTH-1"};
  HttpServer server;
  server.route("POST", "/profile",
               Reply::json(200, "{\"profile\":{\"emailAddress\":\"q@example.org\",\"nickname\":\"Ace\"}}"));
  vnt::HttpClient client;
  testsupport::LogCapture log;
  // The address is also part of the URL, in encoded form, next to the copy in the body.
  vnt::Request request(server.url("/profile?email=p%40example.org"));
  // "Phone" is capitalised on purpose: field names have to be recognised whatever their case.
  request << vnt::PlainBody("{\"email\":\"p@example.org\",\"Phone\":\"555-1234\",\"birthDate\":\"1990-01-01\","
                            "\"firstName\":\"Ann-F1\",\"lastName\":\"Lee-L1\",\"nickname\":\"Bee\"}")
          << std::string("Proxy-Authorization: Basic PAUTH-1");
  EXPECT_EQ(200, client.post(request).status);
  std::string const text = log.allText();
  for (std::string const& value : hidden) EXPECT_EQ(std::string::npos, text.find(value)) << value;
  // The nickname is the counterpart: it has to stay readable in both directions, which shows that
  // the bodies were traced with single values masked and not dropped as a whole.
  EXPECT_NE(std::string::npos, text.find("\"nickname\":\"Bee\"")) << text;
  EXPECT_NE(std::string::npos, text.find("\"nickname\":\"Ace\"")) << text;
}

// ---------------------------------------------------------------- asynchronous requests

class AsyncHttp : public ::testing::Test {
 protected:
  // Deliveries wait in a queue that outlives a single client, so leftovers of one test could
  // otherwise run during the next.
  void SetUp() override { lang::event::clearEvents(); }
  void TearDown() override { lang::event::clearEvents(); }
};

TEST_F(AsyncHttp, ResponsesArriveInsideUpdateOnTheHostsThread) {
  HttpServer server;
  server.route("GET", "/a", Reply::text(200, "first"));
  server.route("POST", "/b", Reply::text(202, "second"));
  vnt::HttpClient client;
  int owner = 0;
  std::vector<std::string> bodies;
  std::thread::id const host = std::this_thread::get_id();
  // Changes the vector without a lock, which is sound because deliveries happen on the host's
  // thread, as the check inside confirms.
  auto collect = [&](net::HttpResponse r) {
    EXPECT_EQ(host, std::this_thread::get_id());
    bodies.push_back(std::to_string(r.status) + ":" + r.body);
  };
  // The return value is the request's id, counted from 1 within this client.
  EXPECT_EQ(1, client.get(vnt::Request(server.url("/a")), collect, &owner));
  EXPECT_EQ(2, client.post(vnt::Request(server.url("/b")), collect, &owner));
  // Both requests have reached the server by now, yet nothing may be delivered, since no update
  // has run.
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_TRUE(bodies.empty());  // never outside update
  ASSERT_TRUE(testsupport::pumpUntil([&] { return bodies.size() == 2; }));
  // Each request has its own exchange and either may finish first, so the order is evened out
  // before comparing.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ((std::vector<std::string>{"200:first", "202:second"}), bodies);
  // Polled instead of checked once, as a request may still be counted for a moment after its
  // handler has run.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return client.countThreads() == 0; }));
}

TEST_F(AsyncHttp, FailedExchangeDeliversStatusMinusOne) {
  vnt::HttpClient client;
  net::HttpResponse got;
  // Marks "not delivered yet"; it has to differ from the -1 that is expected.
  got.status = 0;
  client.del(vnt::Request(closedPortUrl()), [&](net::HttpResponse r) { got = r; }, nullptr);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return got.status != 0; }));
  EXPECT_EQ(-1, got.status);
  // There is no exception to catch here, so the error text arrives as the body.
  EXPECT_EQ(0u, got.body.find("HTTP Exception: ")) << got.body;
}

TEST_F(AsyncHttp, CancelledRequestsAreForgottenAndNeverDelivered) {
  HttpServer server;
  server.route("GET", "/slow", Reply::stalled());
  vnt::HttpClient client;
  int owner = 0;
  int other = 0;
  // Each copy of the callback shares this token. When the weak pointer expires, the last copy is
  // gone and no delivery can follow.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int delivered = 0;
  int third = 0;
  {
    auto callback = [&delivered, token](net::HttpResponse) { ++delivered; };
    client.get(vnt::Request(server.url("/slow")), callback, &owner);
    client.get(vnt::Request(server.url("/slow")), callback, &owner);
    third = client.get(vnt::Request(server.url("/slow")), callback, &other);
  }
  token.reset();  // from now on only the workers hold the callback
  // All three exchanges are under way before anything is counted or cancelled.
  ASSERT_TRUE(server.waitForRequests(3));
  EXPECT_EQ(3, client.countThreads());
  EXPECT_EQ(2, client.countThreads(&owner));
  // Cancelling by owner takes its two requests and leaves the one of the other owner.
  EXPECT_EQ(2, client.cancel(&owner));
  EXPECT_EQ(1, client.countThreads());
  // The literal 0 selects the overload for ids, not the one for owners. Ids start at 1, so it
  // matches nothing.
  EXPECT_EQ(0, client.cancel(0));
  EXPECT_EQ(1, client.cancel(third));
  // A request is forgotten once cancelled, so a second attempt finds none.
  EXPECT_EQ(0, client.cancel(third));
  EXPECT_EQ(0, client.countThreads());
  server.stop();  // the stalled exchanges fail now
  // Once every worker has let go of its callback, nothing is left to deliver.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return watch.expired(); }));
  // A few more updates, in case a delivery was queued before the callbacks were released.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, delivered);
}

TEST_F(AsyncHttp, DestroyingTheClientWhileAWorkerRunsReturnsAtOnceAndDropsTheResult) {
  HttpServer server;
  server.route("GET", "/slow", Reply::stalled());
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int delivered = 0;
  // Declared outside the block but set as its last step, so the time measured covers the client's
  // destructor and nothing before it.
  std::chrono::steady_clock::time_point start;
  {
    vnt::HttpClient client;
    client.get(vnt::Request(server.url("/slow")), [&delivered, token](net::HttpResponse) { ++delivered; }, nullptr);
    // Leaves the callback as the sole holder of the token, so watch tells when the worker has let
    // go of it.
    token.reset();
    ASSERT_TRUE(server.waitForRequests(1));
    start = std::chrono::steady_clock::now();
  }
  // The worker is still inside its stalled exchange: the destructor did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Ends the stalled exchange, which lets the worker finish and release its callback.
  server.stop();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return watch.expired(); }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, delivered);
}

TEST(SharedClient, OneInstanceAndARequestFactory) {
  vnt::HttpClient* client = vnt::Cloud::getClientInstance();
  ASSERT_NE(nullptr, client);
  EXPECT_EQ(client, vnt::Cloud::getClientInstance());

  net::HttpRequest* plain = vnt::Cloud::allocateHttpRequest();
  ASSERT_NE(nullptr, plain);
  // The caller owns the request it was given and has to delete it, whether it came from the
  // default or from a factory.
  delete plain;
  net::HttpRequest* made = nullptr;
  // The factory also records what it made, so the test can tell that the very same object is
  // handed on.
  vnt::Cloud::setHttpRequestProxy([&made] { return made = new net::HttpRequest; });
  net::HttpRequest* fromFactory = vnt::Cloud::allocateHttpRequest();
  EXPECT_EQ(made, fromFactory);
  delete fromFactory;
  // An empty function removes the factory. This must happen before the test ends, because the
  // lambda refers to a local variable.
  vnt::Cloud::setHttpRequestProxy(std::function<net::HttpRequest*()>());
  // Cleared so that a factory still in use would show up as a new value.
  made = nullptr;
  delete vnt::Cloud::allocateHttpRequest();
  EXPECT_EQ(nullptr, made);
}

}  // namespace
