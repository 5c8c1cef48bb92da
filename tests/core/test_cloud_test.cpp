/*
 * Checks the in-process HTTP cloud that other tests talk to: its routes, the faults put on them,
 * requests held back, and a port forwarder in front of it. A test registers routes that answer
 * with canned JSON, injects faults, and then sends real requests through HttpCloudClient with a
 * device identity. Where failures are expected, a local get helper turns a body or an exception's
 * status into one string, so both compare alike. Matching requests use faults up, so the order of
 * inject and get calls decides the expected answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudFixture.h"
#include "support/cloud/PortForwarder.h"
#include "support/cloud/TestCloud.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/ServiceRequest.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using vnt::IdentityBase;

// GoogleTest builds a new fixture object for each test, so routes and faults left in m_cloud by
// one test cannot reach the next.
class TestCloudTest : public ::testing::Test {
 protected:
  void SetUp() override { cloudtest::resetRegistry(); }
  testcloud::TestCloud m_cloud;
};

TEST_F(TestCloudTest, ForwardedPortCarriesADeviceLoginAndServiceCalls) {
  // What the vnt-test-cloud program does: listen on a chosen port in front of the
  // cloud's own (here the system picks the port).
  testcloud::PortForwarder forwarder(0, m_cloud.port());
  ASSERT_NE(0, forwarder.port());
  // The identity gets the forwarder's address rather than the cloud's own port.
  std::string const url = "http://127.0.0.1:" + std::to_string(forwarder.port());
  vnt::VelkoDeviceIdentity device(url, m_cloud.clientId(), "1.0", m_cloud.clientSecret(), "", "", "", "");
  std::string const token = device.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
  // Asked of the cloud directly, without the forwarder: the token that came through it is one this
  // cloud accepts.
  EXPECT_TRUE(m_cloud.identity().authorize(token));
  m_cloud.route("GET", "/svc/1/ping", [](testcloud::Request const&) { return testcloud::jsonReply(200, "{}"); });
  EXPECT_EQ("{}", vnt::HttpCloudClient().get(device, vnt::ServiceRequest("svc", "1", "ping"),
                                             IdentityBase::TOKEN_MODE_ACCOUNT).body);
}

TEST_F(TestCloudTest, FaultsMatchByMethodAndPathAndRunOut) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  // Echoing the path shows which route answered: this one gives the path, the exact one a fixed
  // word.
  m_cloud.route("*", "/svc/1/*", [](testcloud::Request const& r) { return testcloud::jsonReply(200, r.path); });
  m_cloud.route("GET", "/svc/1/exact", [](testcloud::Request const&) { return testcloud::jsonReply(200, "exact"); });
  vnt::HttpCloudClient client;
  auto get = [&](std::string const& method) {
    try {
      return client.get(*device, vnt::ServiceRequest("svc", "1", method), IdentityBase::TOKEN_MODE_ACCOUNT).body;
    } catch (vnt::Exception const& e) {
      return std::to_string(e.getStatus());
    }
  };
  EXPECT_EQ("exact", get("exact"));  // an exact route wins over a prefix
  EXPECT_EQ("/svc/1/other", get("other"));
  // Two uses: the requests for a and b take them, and c gets through to the route.
  m_cloud.inject(testcloud::Fault("GET", "/svc/1/*").fail(412).times(2));
  // Still pending during the gets that follow; if it matched a GET, c would answer 500.
  m_cloud.inject(testcloud::Fault("POST", "*").fail(500));  // another method: never matches a GET
  EXPECT_EQ("412", get("a"));
  EXPECT_EQ("412", get("b"));
  EXPECT_EQ("/svc/1/c", get("c"));
  m_cloud.inject(testcloud::Fault("*", "/svc/1/d").fail(500).always());
  EXPECT_EQ("500", get("d"));
  EXPECT_EQ("500", get("d"));
  m_cloud.clearFaults();
  EXPECT_EQ("/svc/1/d", get("d"));
}

// The route runs before the fault unless it comes before the route; a failure
// or answer then stands in for the route's work.
TEST_F(TestCloudTest, AFaultFollowsTheRouteUnlessItComesBefore) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  // Atomic because the handler runs while this test's own thread is blocked in the client's get.
  std::atomic<int> runs{0};
  m_cloud.route("GET", "/svc/1/work", [&runs](testcloud::Request const&) {
    ++runs;
    return testcloud::jsonReply(200, "{\"done\":true}");
  });
  vnt::HttpCloudClient client;
  auto get = [&] {
    try {
      net::HttpResponse const response =
          client.get(*device, vnt::ServiceRequest("svc", "1", "work"), IdentityBase::TOKEN_MODE_ACCOUNT);
      // The status is part of the answer so that an injected 201 differs from the route's 200.
      return std::to_string(response.status) + " " + response.body;
    } catch (vnt::Exception const& e) {
      return std::to_string(e.getStatus());
    }
  };
  using testcloud::Fault;
  // A fault before the route leaves the run count at 0 if it fails or answers; a mere delay
  // replaces nothing, so the route still runs once. The cut body keeps the first 6 of the 13
  // characters of {"done":true}.
  struct Row {
    char const* name;
    Fault fault;
    char const* answer;
    int runs;
  } const rows[] = {
      {"failed after", Fault("GET", "/svc/1/work").fail(500), "500", 1},
      {"failed before", Fault("GET", "/svc/1/work").fail(500).beforeRoute(), "500", 0},
      {"answered after", Fault("GET", "/svc/1/work").answer(201, "[]"), "201 []", 1},
      {"answered before", Fault("GET", "/svc/1/work").answer(201, "[]").beforeRoute(), "201 []", 0},
      {"body cut", Fault("GET", "/svc/1/work").damage(Fault::CUT_BODY), "200 {\"done", 1},
      {"body garbled", Fault("GET", "/svc/1/work").damage(Fault::GARBAGE), "200 <html>gateway says hello</html>", 1},
      {"delayed before", Fault("GET", "/svc/1/work").delay(std::chrono::milliseconds(10)).beforeRoute(),
       "200 {\"done\":true}", 1},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // The second get of the previous row ran the route too, so the count must start again.
    runs = 0;
    m_cloud.inject(row.fault);
    EXPECT_EQ(row.answer, get());
    EXPECT_EQ(row.runs, runs.load());
    EXPECT_EQ("200 {\"done\":true}", get());  // the fault was the next request's only
  }

  // Counts matching requests: the 1st and 2nd pass, the 3rd fails, the 4th and 5th pass, the 6th
  // fails.
  m_cloud.inject(Fault("GET", "/svc/1/work").fail(503).every(3));
  std::vector<std::string> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(get());
  EXPECT_EQ((std::vector<std::string>{"200 {\"done\":true}", "200 {\"done\":true}", "503", "200 {\"done\":true}",
                                      "200 {\"done\":true}", "503"}),
            answers);
  m_cloud.clearFaults();
  EXPECT_EQ("200 {\"done\":true}", get());
}

// A held request waits for its release however long that takes, answered by its
// route or with the held status; a cloud that goes ends what it still holds.
TEST_F(TestCloudTest, AHeldRequestIsAnsweredOnlyAfterItsRelease) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  std::unique_ptr<vnt::VelkoDeviceIdentity> second(cloudtest::newDevice(m_cloud));
  m_cloud.route("GET", "/svc/1/*", [](testcloud::Request const& r) { return testcloud::jsonReply(200, r.path); });
  auto get = [](vnt::VelkoDeviceIdentity& identity, std::string const& method) {
    // The async policy starts the request at once on its own thread; a deferred one would not run
    // before get, and the hold would never be taken. The identity is captured by reference and
    // must outlive the future, while the method name is copied.
    return std::async(std::launch::async, [&identity, method] {
      try {
        return vnt::HttpCloudClient()
            .get(identity, vnt::ServiceRequest("svc", "1", method), IdentityBase::TOKEN_MODE_ACCOUNT)
            .body;
      } catch (vnt::Exception const& e) {
        return std::to_string(e.getStatus());
      }
    });
  };
  auto const taken = [](testcloud::Hold const& hold) {
    // The deadline turns a request that never arrives into a failed assertion instead of an
    // endless loop.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!hold.taken() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return hold.taken();
  };
  // Status 0 means no failure: once released, the request goes to its route and echoes the path.
  struct Row {
    int status;
    char const* answer;
  } const rows[] = {{0, "/svc/1/held"}, {412, "412"}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.status);
    // Injected before the request starts, which could otherwise pass without being held.
    std::shared_ptr<testcloud::Hold> const hold =
        m_cloud.inject(testcloud::Fault("GET", "/svc/1/held").fail(row.status).hold());
    std::future<std::string> answer = get(*device, "held");
    ASSERT_TRUE(taken(*hold));
    EXPECT_EQ("/svc/1/other", get(*second, "other").get());  // other requests pass meanwhile
    // A zero wait only polls: the held request is still open although a later one has been
    // answered in full.
    EXPECT_EQ(std::future_status::timeout, answer.wait_for(std::chrono::seconds(0)));
    hold->release();
    EXPECT_EQ(row.answer, answer.get());
    EXPECT_EQ("/svc/1/held", get(*device, "held").get());  // the hold was the next request's only
  }

  // A cloud of its own, because m_cloud lives as long as the fixture and this one must go while it
  // holds a request.
  std::unique_ptr<testcloud::TestCloud> cloud(new testcloud::TestCloud);
  std::unique_ptr<vnt::VelkoDeviceIdentity> other(cloudtest::newDevice(*cloud));
  std::shared_ptr<testcloud::Hold> const hold = cloud->inject(testcloud::Fault("GET", "/svc/1/held").hold());
  std::future<std::string> answer = get(*other, "held");
  ASSERT_TRUE(taken(*hold));
  auto const start = std::chrono::steady_clock::now();
  cloud.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // not the hold's own bound
  // Only that the client's call ends matters here, so the answer is not compared.
  answer.get();
}

}  // namespace
