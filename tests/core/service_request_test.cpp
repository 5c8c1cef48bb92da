/*
 * Checks how service, app and identity requests become URLs, how replies are limited in size, and
 * how the cloud client logs in and repeats after a 401. The first tests send requests to a local
 * HTTP server and compare what arrived, using identities that return fixed values and have nothing
 * to log in to. The later ones run a device identity against the test cloud, whose fixture logs in
 * once and then clears the request record, so logins and calls are counted from zero. Failures are
 * scripted as faults on a method and path, and one test swaps the transport for a recorder of
 * header lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "CloudFixture.h"
#include "core/ServiceStatusException.h"
#include "support/HttpServer.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpClient.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Request.h"
#include "vnt/ServiceRequest.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using vnt::IdentityBase;

// Answers the server URL and client id; never logs in.
class FixedIdentity : public IdentityBase {
 public:
  explicit FixedIdentity(std::string url) : m_url(std::move(url)) {}
  // Does nothing, which is enough here: building a request takes the server URL and client id from
  // the identity, and no token is asked for.
  void login() override {}
  std::string getServerUrl() const override { return m_url; }
  std::string getDistributionChannel() const override { return ""; }
  std::string getClientId() const override { return "client-7"; }

 private:
  std::string m_url;
};

// Answers the server URL and a client id of the test's choosing.
class IdOnlyIdentity : public FixedIdentity {
 public:
  IdOnlyIdentity(std::string url, std::string clientId)
      : FixedIdentity(std::move(url)), m_clientId(std::move(clientId)) {}
  std::string getClientId() const override { return m_clientId; }

 private:
  std::string m_clientId;
};

// Answers every request 200 "ok" and keeps what arrived.
class OkServer : public testsupport::HttpServer {
 public:
  OkServer() {
    // No routes are set, so the fallback sees whatever path a test sends, including odd ones such
    // as "//svc/1/m".
    setFallback([](testsupport::Request const&) { return testsupport::Reply::text(200, "ok"); });
  }
};

TEST(ServiceRequestTest, RequestsArriveAtThePathOfTheRestConvention) {
  OkServer server;
  FixedIdentity const identity(server.baseUrl());
  // A server URL that already ends in a slash is not trimmed: the request adds its own, and the
  // target starts with "//".
  FixedIdentity const slashed(server.baseUrl() + "/");
  // Pairs a built request with the target it must produce. In the identity rows the whole method
  // decides the version, not its beginning: "Profile/OWN" equals "profile/own" in lower case and
  // gets 3.0, while "profile/own/x" gets 2.0.
  struct Row {
    vnt::Request request;
    char const* target;  // as the server receives it
  } const rows[] = {
      {vnt::ServiceRequest("identity", "2.0", "profile/own").getRequest(identity), "/identity/2.0/profile/own"},
      {vnt::AppRequest("brenlo", "1", "items/list").getRequest(identity), "/brenlo/1/apps/client-7/items/list"},
      {vnt::ServiceRequest("svc", "1", "m").getRequest(slashed), "//svc/1/m"},
      {vnt::ServiceRequest("svc", "1", "").getRequest(identity), "/svc/1/"},
      // The identity version is chosen on the method in lower case; the method goes as written.
      {vnt::IdentityRequest("Profile/OWN").getRequest(identity), "/identity/3.0/Profile/OWN"},
      {vnt::IdentityRequest("profile/own/x").getRequest(identity), "/identity/2.0/profile/own/x"},
  };
  vnt::HttpClient client;
  for (Row const& row : rows) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(200, client.get(row.request).status);
    // The get above returns only once the reply is in, so the last request on the server is the
    // one from this row.
    EXPECT_EQ(row.target, server.lastRequest().target);
  }
}

TEST(ServiceRequestTest, CarriesQueryHeadersBodyAndItsOwnTimeout) {
  OkServer server;
  FixedIdentity const identity(server.baseUrl());
  vnt::ServiceRequest request("svc", "1", "m");
  util::JSON value;
  value["k"] = "v";
  request << std::make_pair(std::string("q"), std::string("a b")) << std::string("X-Extra: 1")
          << vnt::JsonBody(value);
  vnt::HttpClient client;
  EXPECT_EQ(200, client.post(request.getRequest(identity)).status);
  testsupport::Request const arrived = server.lastRequest();
  EXPECT_EQ("POST", arrived.method);
  EXPECT_EQ("/svc/1/m?q=a%20b", arrived.target);
  // Counting as well as comparing catches a header that is sent twice with the same value.
  EXPECT_EQ(1, arrived.headerCount("X-Extra"));
  EXPECT_EQ("1", arrived.header("X-Extra"));
  EXPECT_EQ(1, arrived.headerCount("Content-type"));
  EXPECT_EQ("application/json", arrived.header("Content-type"));
  EXPECT_EQ("{\"k\":\"v\"}", arrived.body);

  // Here -1 marks the row where the setter is never called, which shows that the default is 0. A
  // negative value that is set, such as -5, also comes out as 0 in the built request, and 1500
  // passes unchanged.
  struct Row {
    int set;
    int applied;
  } const rows[] = {{-1, 0}, {-5, 0}, {0, 0}, {1500, 1500}};
  for (Row const& row : rows) {
    vnt::ServiceRequest timed("svc", "1", "m");
    if (row.set != -1) timed.setConnectionTimeout(row.set);
    EXPECT_EQ(row.applied, timed.getRequest(identity).getConnectionTimeout()) << row.set;
  }
}

// The services named in ServiceRequest's contract carry a limit of their own, and
// their replies are cut on the wire at exactly that limit; other names keep the
// process's body limit.
TEST(ServiceRequestTest, EachNamedServiceCutsRepliesAtItsOwnLimit) {
  // Written by the test and read by the server's handler while the client waits for its reply, so
  // the two threads need an atomic.
  std::atomic<size_t> replyBytes{0};
  testsupport::HttpServer server;
  server.setFallback(
      [&replyBytes](testsupport::Request const&) { return testsupport::Reply::text(200, std::string(replyBytes, 'x')); });
  FixedIdentity const identity(server.baseUrl());
  vnt::HttpClient client;
  // The failure text of reading a reply of `bytes` through `request`, "" when it is read whole.
  auto read = [&](vnt::Request const& request, size_t bytes) -> std::string {
    // Must be set before the request goes out, because the handler builds its reply from it.
    replyBytes = bytes;
    try {
      // A reply that ends early without an exception gets a text of its own, so it cannot pass for
      // a whole read or for the limit message.
      return client.get(request).body.size() == bytes ? "" : "a short body";
    } catch (vnt::Exception const& e) {
      return e.what();
    }
  };
  auto expectCutAt = [&](vnt::Request const& request, unsigned long limit) {
    // The limit itself is still allowed and one byte more fails: with a limit of 77, a reply of 77
    // bytes is read whole and one of 78 throws.
    EXPECT_EQ("", read(request, limit));
    EXPECT_EQ("HTTP Exception: Reply body larger than " + std::to_string(limit) + " bytes", read(request, limit + 1));
  };

  for (char const* service : {"identity", "session", "configuration", "catalog", "wallet", "codes", "reward", "push",
                              "flowrouter", "matchmaking", "leaderboard", "storage", "brenlo", "ads", "collector"}) {
    SCOPED_TRACE(service);
    vnt::Request const request = vnt::ServiceRequest(service, "1", "m").getRequest(identity);
    unsigned long const limit = request.getReplyLimit();
    // Zero means that the request has no limit of its own, so a listed service that reports zero
    // has lost its entry. Stopping here also keeps the boundary check below from running on a
    // meaningless limit.
    ASSERT_NE(0u, limit);
    // The limit follows the service name, so the app form of the request must report the same one.
    EXPECT_EQ(limit, vnt::AppRequest(service, "1", "m").getRequest(identity).getReplyLimit());
    expectCutAt(request, limit);
  }
  EXPECT_EQ(vnt::ServiceRequest("identity", "2.0", "m").getRequest(identity).getReplyLimit(),
            vnt::IdentityRequest("profile/own").getRequest(identity).getReplyLimit());
  // Names are matched with their case: "Storage" is as unknown as "chat", and both report no limit
  // of their own.
  for (char const* service : {"Storage", "chat"}) {
    EXPECT_EQ(0u, vnt::ServiceRequest(service, "1", "m").getRequest(identity).getReplyLimit()) << service;
    EXPECT_EQ(0u, vnt::AppRequest(service, "1", "m").getRequest(identity).getReplyLimit()) << service;
  }
  // An own limit replaces the service's.
  vnt::ServiceRequest own("storage", "1", "m");
  own.setReplyLimit(77);
  expectCutAt(own.getRequest(identity), 77);
}

TEST(ServiceRequestTest, RemoveVersionInfoFromUrl) {
  struct Row {
    char const* url;
    char const* expected;
  } const rows[] = {
      {"http://h/svc/1.0/method", "http://h/svc/"},
      {"http://h/svc/v1/method", "http://h/svc/v1/method"},
      {"/a/b", "/a/b"},
      {"http://h/2/x", "http://h/"},
      {"", ""},
  };
  for (Row const& row : rows) EXPECT_EQ(row.expected, vnt::removeVersionInfoFromUrl(row.url)) << row.url;
}
TEST(ServiceRequestTest, ClientIdIsOneEncodedPathSegment) {
  testsupport::HttpServer server;
  server.setFallback([](testsupport::Request const&) { return testsupport::Reply::text(200, "ok"); });
  // Separators in the id are percent-encoded so that it cannot add segments or start a query or
  // fragment. An id that is just "." or ".." has its dots encoded too, since URL handling may
  // resolve such a segment away. In "../admin" the encoded slash already makes it one ordinary
  // segment, so its dots stay.
  struct Row {
    std::string clientId;
    char const* path;  // as the server receives it
  } const rows[] = {
      {"client-7", "/brenlo/1/apps/client-7/items"},
      {"../admin", "/brenlo/1/apps/..%2Fadmin/items"},
      {"..", "/brenlo/1/apps/%2E%2E/items"},
      {".", "/brenlo/1/apps/%2E/items"},
      {"a/b?c#d", "/brenlo/1/apps/a%2Fb%3Fc%23d/items"},
      {"a b%", "/brenlo/1/apps/a%20b%25/items"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.clientId);
    IdOnlyIdentity const identity(server.baseUrl(), row.clientId);
    vnt::HttpClient client;
    EXPECT_EQ(200, client.get(vnt::AppRequest("brenlo", "1", "items").getRequest(identity)).status);
    EXPECT_EQ(row.path, server.lastRequest().target);
  }
  // Control characters and NUL change a path in ways no encoding repairs.
  for (std::string const& clientId : {std::string("a\0b", 3), std::string("a\r\nX: 1"), std::string("a\tb")}) {
    IdOnlyIdentity const identity(server.baseUrl(), clientId);
    // The throw comes while the request is being built, so nothing is sent for such an id.
    EXPECT_THROW(vnt::AppRequest("brenlo", "1", "items").getRequest(identity), vnt::Exception);
  }
}

// The HTTP cloud client against the test cloud, under a real device identity.
class HttpCloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloudtest::resetRegistry();
    m_device.reset(cloudtest::newDevice(m_cloud));
    // A service that echoes what it was sent, behind the cloud's token check.
    m_cloud.route("*", "/brenlo/1/*", [this](testcloud::Request const& r) {
      if (!m_cloud.identity().authorize(r.header("X-Access-Token")))
        return testcloud::errorReply(401, "Access token required");
      // The body is pasted in without JSON escaping, so tests that read this echo send bodies free
      // of quotes and backslashes.
      return testcloud::jsonReply(200, "{\"method\":\"" + r.method + "\",\"body\":\"" + r.body + "\"}");
    });
    // Log in once, so counts below start from a valid token.
    m_device->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    // Removes the login just made from the record; without this, logins() would start at one.
    m_cloud.clearRequests();
  }

  // Counts posts to the access route only, so other identity calls do not show up in it.
  size_t logins() const { return m_cloud.requestsTo("POST", "/identity/2.0/access").size(); }
  // Limited to GET on the items path; a POST or DELETE to the same path is not counted.
  std::vector<testcloud::Request> calls() const { return m_cloud.requestsTo("GET", "/brenlo/1/apps/test-client/items"); }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> m_device;
  // Holds no client id yet. The path gets "test-client" from the device identity when the request
  // is sent, which is why the expected paths contain it.
  vnt::AppRequest m_items{"brenlo", "1", "items"};
};

// Records the header lines handed to the transport and answers 200.
class RecordingProxy : public vnt::NetworkAccessProxy {
 public:
  net::HttpResponse get(std::string const&, std::set<std::string> const& headers, int) override {
    return record(headers);
  }
  net::HttpResponse get(std::string const&, std::set<std::string> const& headers, int, vnt::HttpProgressDelegate const&,
                        vnt::HttpReceiveDelegate const&) override {
    return record(headers);
  }
  net::HttpResponse post(std::string const&, std::string const&, std::set<std::string> const& headers,
                         int) override {
    return record(headers);
  }
  net::HttpResponse del(std::string const&, std::set<std::string> const& headers, int) override {
    return record(headers);
  }
  // One set per send, in order of sending, whichever method was used.
  std::vector<std::set<std::string>> sent;

 private:
  net::HttpResponse record(std::set<std::string> const& headers) {
    sent.push_back(headers);
    // Status 200 with an empty body makes the client take the send as done, so it neither logs in
    // nor repeats, and one call leaves one entry.
    net::HttpResponse response;
    response.status = 200;
    return response;
  }
};

int linesStartingWith(std::set<std::string> const& lines, std::string const& prefix) {
  int n = 0;
  // The comparison yields true or false and is added as one or zero. A line shorter than the
  // prefix does not match.
  for (std::string const& line : lines) n += line.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// Identity methods go out under the version the identity service serves them at.
TEST_F(HttpCloudClientTest, IdentityRequestsReachTheCloudsRoutes) {
  FixedIdentity const identity(m_cloud.serverUrl());
  vnt::HttpClient http;
  for (char const* method : {"access", "refresh", "profile/own", "mivo/login", "mivo/register", "guest/login",
                             "guest/upgrade", "profile/search"}) {
    SCOPED_TRACE(method);
    net::HttpResponse const response = http.post(vnt::IdentityRequest(method).getRequest(identity));
    // These calls carry no token or form data, so a refusal is a fine answer. What must not appear
    // is the cloud's text for a path it does not serve, which would mean a wrong version in the
    // URL.
    EXPECT_EQ(std::string::npos, response.body.find("No route")) << response.body;
  }
  for (char const* method : {"time", "profile/own", "friends"}) {
    SCOPED_TRACE(method);
    net::HttpResponse const response = http.get(vnt::IdentityRequest(method).getRequest(identity));
    EXPECT_EQ(std::string::npos, response.body.find("No route")) << response.body;
  }
}

TEST_F(HttpCloudClientTest, EverySendCarriesOneTokenAndOneSegmentLine) {
  // Declared before the clients so that it is destroyed after them; the HTTP client is given its
  // address.
  RecordingProxy proxy;
  vnt::HttpClient http;
  http.setNetworkAccessProxy(&proxy);
  vnt::HttpCloudClient client(http);
  client.get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
  client.post(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  client.del(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
  ASSERT_EQ(3u, proxy.sent.size());
  for (std::set<std::string> const& lines : proxy.sent) {
    // Lines are kept as whole strings, so a set could hold two token lines with different values.
    // Counting by prefix rules that out, and the next check fixes the value.
    EXPECT_EQ(1, linesStartingWith(lines, "X-Access-Token:"));
    EXPECT_EQ(1u, lines.count("X-Access-Token: " + m_device->getAccessTokenValue()));
    EXPECT_EQ(1u, lines.count("Velko-Sgs: "));  // also with an empty segment
  }
  EXPECT_EQ(0u, logins());

  // On the wire, against the cloud's token check.
  EXPECT_EQ(200, vnt::HttpCloudClient().get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT).status);
  // Exactly one GET reached the cloud: the one sent through the recorder never left the process.
  ASSERT_EQ(1u, calls().size());
  EXPECT_EQ(m_device->getAccessTokenValue(), calls()[0].header("X-Access-Token"));
}

TEST_F(HttpCloudClientTest, UnauthorizedThenOkLogsInOnceAndRepeatsOnce) {
  std::string const before = m_device->getAccessTokenValue();
  // Once as a scripted answer, once as the cloud's own check of a revoked token.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    m_cloud.clearRequests();
    // In the first round the token is still good and only the answer is scripted; in the second
    // the token itself is refused, so the repeat can succeed only with a newly issued one.
    if (round == 0)
      m_cloud.inject(testcloud::Fault("GET", "/brenlo/1/apps/test-client/items").fail(401));
    else
      m_cloud.identity().revokeAccessTokens();
    vnt::HttpCloudClient client;
    EXPECT_EQ(200, client.get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT).status);
    EXPECT_EQ(1u, logins());
    ASSERT_EQ(2u, calls().size());
    // The repeat has to be built again with the new token. Sending the first request's header
    // lines a second time would fail against the revoked token.
    EXPECT_NE(calls()[0].header("X-Access-Token"), calls()[1].header("X-Access-Token"));
    EXPECT_EQ(m_device->getAccessTokenValue(), calls()[1].header("X-Access-Token"));
  }
  EXPECT_NE(before, m_device->getAccessTokenValue());
}

TEST_F(HttpCloudClientTest, UnauthorizedTwiceThrows401AfterOneLogin) {
  // Two failures cover the first call and its repeat. Without times(2) the fault would be used up
  // by the first call and the repeat would succeed.
  m_cloud.inject(testcloud::Fault("GET", "/brenlo/1/apps/test-client/items").fail(401, "still no").times(2));
  vnt::HttpCloudClient client;
  try {
    client.get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
    // Reached only if the call returns normally. It records a failure rather than throwing, so the
    // handler below does not swallow it.
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(401, e.getStatus());
  }
  EXPECT_EQ(1u, logins());
  // The second 401 ends the attempt: one repeat, and no loop of logins.
  EXPECT_EQ(2u, calls().size());
}

TEST_F(HttpCloudClientTest, OtherFailuresThrowAtOnceWithTheBodyAndNoLogin) {
  // A 401 is the one status that leads to a login. Those listed here go straight to the caller
  // after a single call, and 302 is among them: a redirect is reported as a failure.
  for (int status : {403, 412, 500, 404, 302}) {
    SCOPED_TRACE(status);
    m_cloud.clearRequests();
    m_cloud.inject(testcloud::Fault("GET", "/brenlo/1/apps/test-client/items").fail(status, "nope"));
    vnt::HttpCloudClient client;
    try {
      client.get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
      ADD_FAILURE() << "no exception";
    } catch (vnt::Exception const& e) {
      EXPECT_EQ(status, e.getStatus());
      EXPECT_STREQ("{\"error\":\"nope\"}", e.what());  // the body, unchanged
    }
    EXPECT_EQ(0u, logins());
    EXPECT_EQ(1u, calls().size());
  }
}

TEST_F(HttpCloudClientTest, AReplyOverItsLimitFailsAsATransfer) {
  // The echo for a GET, {"method":"GET","body":""}, is 26 bytes long, so a limit of 10 cuts it
  // although the cloud answered 200.
  m_items.setReplyLimit(10);
  try {
    vnt::HttpCloudClient().get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("HTTP Exception: Reply body larger than 10 bytes", e.what());
    // A reply that was cut off counts as a failed transfer, so the exception carries -1 and not
    // the status the server sent.
    EXPECT_EQ(-1, e.getStatus());
  }
  EXPECT_EQ(0u, logins());
}

// The message is cut to a few KB; the reply stays whole for those who read it.
TEST_F(HttpCloudClientTest, AnErrorStatusKeepsTheWholeReplyBesideItsCutMessage) {
  std::string const listing(10000, 'x');
  // Takes the place of the fixture's echo for this path. The listing is captured by value, so the
  // handler has its own copy.
  m_cloud.route("GET", "/brenlo/1/apps/test-client/items",
                [listing](testcloud::Request const&) { return testcloud::jsonReply(404, listing); });
  try {
    vnt::HttpCloudClient().get(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
    ADD_FAILURE() << "no exception";
  } catch (vnt::ServiceStatusException const& e) {
    EXPECT_EQ(404, e.getStatus());
    // The message names the full size of the reply, so a reader of a log can tell that text was
    // dropped; getBody() still returns the 10000 bytes.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("[cut: 10000 bytes in all]"));
    EXPECT_EQ(listing, e.getBody());
  }
}

TEST_F(HttpCloudClientTest, NoContentIsAnOrdinaryResult) {
  m_cloud.route("DELETE", "/brenlo/1/apps/test-client/items", [](testcloud::Request const&) {
    return testcloud::Reply(204, "");
  });
  vnt::HttpCloudClient client;
  net::HttpResponse const response = client.del(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT);
  // An empty 204 comes back as a normal response, so success is not tied to status 200 or to
  // having a body.
  EXPECT_EQ(204, response.status);
  EXPECT_EQ("", response.body);
}

TEST_F(HttpCloudClientTest, PostSendsItsBodyAndDeleteItsMethod) {
  // A separate request, because the form body is streamed into it; m_items stays without one for
  // the DELETE below, whose echo must show an empty body.
  vnt::AppRequest request("brenlo", "1", "items");
  vnt::FormData form;
  form.append("name", "x");
  request << vnt::FormDataBody(form);
  vnt::HttpCloudClient client;
  EXPECT_EQ("{\"method\":\"POST\",\"body\":\"name=x\"}",
            client.post(*m_device, request, IdentityBase::TOKEN_MODE_ACCOUNT, true).body);
  // The fault answers the first DELETE before the echo runs. The reply compared below therefore
  // comes from the repeat and shows that it kept its method.
  m_cloud.inject(testcloud::Fault("DELETE", "/brenlo/1/apps/test-client/items").fail(401).beforeRoute());
  EXPECT_EQ("{\"method\":\"DELETE\",\"body\":\"\"}",
            client.del(*m_device, m_items, IdentityBase::TOKEN_MODE_ACCOUNT).body);
  // The single login belongs to the refused DELETE; the POST before it went through on the token
  // from the fixture.
  EXPECT_EQ(1u, logins());
}

// Runs the application's update until the condition holds, and returns false after 30 seconds, so
// a callback that never comes fails the test instead of hanging it. The condition is tested first,
// so one that already holds causes no update.
bool pumpUntil(std::function<bool()> const& done) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vnt::Application::update();
    // Gives other threads a chance to run between updates, as the loop has no sleep.
    std::this_thread::yield();
  }
  return true;
}

TEST_F(HttpCloudClientTest, AsynchronousGetRepeatsAfter401AndDeliversInUpdate) {
  m_cloud.inject(testcloud::Fault("GET", "/brenlo/1/apps/test-client/items").fail(401));
  vnt::HttpCloudClient client;
  // A plain int is enough because the callback runs inside update, on the thread that also reads
  // the counter.
  int delivered = 0;
  std::string body;
  int const id = client.get(
      *m_device, m_items,
      [&](net::HttpResponse response) {
        ++delivered;
        body = response.body;
      },
      IdentityBase::TOKEN_MODE_ACCOUNT);
  EXPECT_GT(id, 0);
  // Stops the test on a timeout, as the body and the counts below mean nothing before the
  // delivery.
  ASSERT_TRUE(pumpUntil([&] { return delivered == 1; }));
  EXPECT_EQ("{\"method\":\"GET\",\"body\":\"\"}", body);
  EXPECT_EQ(1u, logins());
  // The caller sees one delivery although two calls were made: the 401 and the login stay inside
  // the client.
  EXPECT_EQ(2u, calls().size());
}

}  // namespace
