// Catalog fetches against the test cloud's catalog service: blocking and with
// callbacks on the host's thread, failures, the local form, and the deferred
// delete.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogImpl.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/PortForwarder.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "vnt/Catalog.h"
#include "vnt/Exception.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::ThrowingLog;
using Product = vnt::Catalog::Product;
using testsupport::pumpUntil;

char const* const PRODUCTS_PATH = "/catalog/3.0/products";
// Used both as the cloud's reply for "Simulator" and as the text of a local catalog, so both kinds
// yield the ids gems and sword.
char const* const SIMULATOR_LIST =
    R"([{"productId":"gems","providerProductId":"p.gems","productType":"CURRENCY","productToken":"t1"},)"
    R"({"productId":"sword","productType":"NONCONSUMABLE","productToken":"t2"}])";

std::vector<std::string> ids(std::vector<Product> const& products) {
  std::vector<std::string> out;
  for (Product const& p : products) out.push_back(p.getId());
  return out;
}

// What one asynchronous fetch delivered, and whether it arrived inside update.
struct Outcome {
  // Counters rather than flags, so that a callback delivered twice shows up as 2.
  int successes = 0;
  int errors = 0;
  std::vector<std::string> ids;
  std::string message;
  // Kept only to compare addresses with the catalog's own list; it dangles once the catalog is
  // gone.
  std::vector<Product> const* list = nullptr;

  bool done() const { return successes + errors > 0; }
};

// Signs an identity in to a cloud with two product lists, "Simulator" and "Reward", and counts
// live catalog implementations around each test. Asynchronous fetches report into a shared
// Outcome, which fills in only while the test pumps updates.
class CatalogFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testcloud::catalogService(m_cloud).setProducts("Simulator", SIMULATOR_LIST);
    testcloud::catalogService(m_cloud).setProducts("Reward", R"([{"productId":"r1","productType":"CURRENCY"}])");
    m_identity = testsupport::signedInIdentity(m_cloud);
    // The baseline that TearDown and the deletion tests compare with; a test's own catalogs come
    // on top of it.
    m_instancesBefore = vnt::Catalog::Impl::instanceCount();
  }
  // Catalogs local to a test body are already destroyed here, but an implementation can outlive
  // its catalog while a worker uses it, hence the pumping instead of a plain comparison.
  void TearDown() override {
    // Every catalog of the test is freed once its workers are done.
    EXPECT_TRUE(pumpUntil([this] { return vnt::Catalog::Impl::instanceCount() == m_instancesBefore; }));
  }

  // Starts an asynchronous fetch whose callbacks record into `outcome`.
  static void fetch(vnt::Catalog& catalog, std::string const& provider, std::shared_ptr<Outcome> const& outcome) {
    // Both callbacks share ownership of the outcome, so a late one still writes to live memory
    // even if the test has moved on.
    catalog.fetch(
        provider,
        [outcome](std::vector<Product>& products) {
          ++outcome->successes;
          // The ids are copied inside the callback because the list itself may be replaced or
          // freed later.
          outcome->ids = ids(products);
          outcome->list = &products;
        },
        [outcome](std::string const& message) {
          ++outcome->errors;
          outcome->message = message;
        });
  }

  // Returns the outcome even when the wait times out; its counters are then zero and the caller's
  // own checks fail.
  static std::shared_ptr<Outcome> fetchAndWait(vnt::Catalog& catalog, std::string const& provider) {
    auto outcome = std::make_shared<Outcome>();
    fetch(catalog, provider, outcome);
    EXPECT_TRUE(pumpUntil([&outcome] { return outcome->done(); }));
    return outcome;
  }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  int m_instancesBefore = 0;
};

TEST_F(CatalogFetchTest, RefusesANullIdentity) {
  try {
    vnt::Catalog catalog(nullptr, "com.game");
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Catalog: Identity is null.", e.what());
    // No request was made, so the status is -1 and not an HTTP code.
    EXPECT_EQ(-1, e.getStatus());
  }
}

TEST_F(CatalogFetchTest, BlockingFetchAsksForTheProviderThenTheBundleAndReplacesTheList) {
  vnt::Catalog catalog(m_identity.get(), "com.game");
  catalog.fetch("Simulator");
  EXPECT_EQ((std::vector<std::string>{"gems", "sword"}), ids(catalog.getProducts()));
  EXPECT_EQ("p.gems", catalog.getProducts()[0].getProviderId());
  catalog.fetch("Reward");
  // "r1" alone shows that a fetch replaces the earlier products and does not add to them.
  EXPECT_EQ((std::vector<std::string>{"r1"}), ids(catalog.getProducts()));

  std::vector<testsupport::Request> const requests = m_cloud.requestsTo("GET", PRODUCTS_PATH);
  // One request per fetch: the second goes back to the server and is not answered from the first
  // list.
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("provider=Simulator&clientBundleId=com.game", requests[0].query);
  EXPECT_EQ(m_identity->getAccessToken(), requests[0].header("X-Access-Token"));

  // Without a client id, no bundle pair.
  vnt::Catalog rewards(m_identity.get(), "");
  rewards.fetch("Reward");
  EXPECT_EQ("provider=Reward", m_cloud.requestsTo("GET", PRODUCTS_PATH).back().query);
}

TEST_F(CatalogFetchTest, BlockingFetchFailuresLeaveTheListAsItWas) {
  vnt::Catalog catalog(m_identity.get(), "com.game");
  catalog.fetch("Simulator");
  try {
    // No list was set for this provider, so the service answers 404 and the blocking form throws.
    catalog.fetch("Nobody");
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(404, e.getStatus());
  }
  // Status 200 with JSON cut off in the middle, so the failure comes from the parser and not from
  // the status check. The old list has to survive that as well.
  m_cloud.inject(testcloud::Fault("GET", PRODUCTS_PATH).answer(200, "{\"products\": ["));
  EXPECT_THROW(catalog.fetch("Simulator"), util::JSON::ParseError);
  EXPECT_EQ((std::vector<std::string>{"gems", "sword"}), ids(catalog.getProducts()));
}

TEST_F(CatalogFetchTest, AsynchronousFetchDeliversTheNewListOnTheHostsThread) {
  vnt::Catalog catalog(m_identity.get(), "com.game");
  auto outcome = std::make_shared<Outcome>();
  fetch(catalog, "Simulator", outcome);
  // No update has run since the call, so nothing may have been delivered, even if the worker is
  // already finished.
  EXPECT_FALSE(outcome->done());
  EXPECT_TRUE(catalog.getProducts().empty());  // swapped in only with the callback
  ASSERT_TRUE(pumpUntil([&outcome] { return outcome->done(); }));
  EXPECT_EQ(1, outcome->successes);
  EXPECT_EQ((std::vector<std::string>{"gems", "sword"}), outcome->ids);
  // The callback receives a reference to the list inside the catalog, not a copy, so changes made
  // through it would reach the catalog.
  EXPECT_EQ(&catalog.getProducts(), outcome->list);  // the catalog's own list
  EXPECT_EQ("provider=Simulator&clientBundleId=com.game", m_cloud.requestsTo("GET", PRODUCTS_PATH).back().query);
}

TEST_F(CatalogFetchTest, AsynchronousFetchReportsFailuresAndKeepsTheList) {
  vnt::Catalog catalog(m_identity.get(), "com.game");
  // Fills the list first, since keeping it through a failure proves nothing while it is empty.
  ASSERT_EQ(1, fetchAndWait(catalog, "Simulator")->successes);

  // The local name hides nothing needed here, because the cloud's fault type is always written as
  // testcloud::Fault.
  struct Fault {
    char const* name;
    int status;  // 0: a reply that is not JSON; -1: a game's log listener throws one of no std type
    char const* message;
  } const faults[] = {{"404", 404, "no such catalog"},
                      {"500", 500, "server down"},
                      {"not JSON", 0, nullptr},
                      {"exception of no std type", -1, "Unknown exception"}};
  for (Fault const& f : faults) {
    SCOPED_TRACE(f.name);
    // Declared outside the branches so that the throwing listener stays in place during the fetch
    // and is gone before the next row.
    std::unique_ptr<testsupport::ThrowingLog> throwing;
    if (f.status > 0) {
      m_cloud.inject(testcloud::Fault("GET", PRODUCTS_PATH).fail(f.status, f.message));
    } else if (f.status == 0) {
      m_cloud.inject(testcloud::Fault("GET", PRODUCTS_PATH).answer(200, "<html>"));
    } else {
      throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::GAME_FAILURE));
    }
    std::shared_ptr<Outcome> const outcome = fetchAndWait(catalog, "Simulator");
    EXPECT_EQ(1, outcome->errors);
    EXPECT_EQ(0, outcome->successes);
    // Both HTTP rows and the -1 row come here, since -1 also counts as true; they need only
    // contain the expected text. The row with status 0 must match a full message.
    if (f.status) {
      EXPECT_NE(std::string::npos, outcome->message.find(f.message)) << outcome->message;
    } else {
      // The expected text comes from parsing the same reply here, so the test checks the prefix
      // and the passing on of the parser's message without fixing the parser's wording.
      std::string parserMessage;
      try {
        util::JSON().parse("<html>");
      } catch (util::JSON::ParseError const& e) {
        parserMessage = e.what();
      }
      EXPECT_EQ("Failed to parse catalog: " + parserMessage, outcome->message);
    }
    EXPECT_EQ((std::vector<std::string>{"gems", "sword"}), ids(catalog.getProducts()));
  }
}

TEST_F(CatalogFetchTest, AsynchronousFetchReportsARefusedPort) {
  std::unique_ptr<testcloud::PortForwarder> forwarder(new testcloud::PortForwarder(0, m_cloud.port()));
  // The identity signs in through the forwarder while it is still up, and the catalog made from it
  // asks the same address. Removing the forwarder afterwards leaves a valid session whose server
  // refuses the connection.
  std::unique_ptr<vnt::Identity> identity =
      testsupport::signedInIdentity(m_cloud, "http://127.0.0.1:" + std::to_string(forwarder->port()));
  vnt::Catalog catalog(identity.get(), "com.game");
  forwarder.reset();  // nothing listens there any more
  std::shared_ptr<Outcome> const outcome = fetchAndWait(catalog, "Simulator");
  EXPECT_EQ(1, outcome->errors);
  EXPECT_FALSE(outcome->message.empty());
  EXPECT_TRUE(catalog.getProducts().empty());
}

// Both forms log that they ignore the request, so the count goes from 1 to 2. The callback form
// still reports success and hands over the local products, so a game need not treat a local
// catalog differently.
TEST_F(CatalogFetchTest, LocalCatalogNeverAsksTheServer) {
  testsupport::LogCapture log;
  vnt::Catalog catalog(R"([{"productId":"local","productType":"CURRENCY"}])");
  catalog.fetch("Simulator");
  EXPECT_EQ(1u, log.startingWith("Ignoring server fetch request for local catalog.").size());
  std::shared_ptr<Outcome> const outcome = fetchAndWait(catalog, "Simulator");
  EXPECT_EQ(1, outcome->successes);
  EXPECT_EQ((std::vector<std::string>{"local"}), outcome->ids);
  EXPECT_EQ(2u, log.startingWith("Ignoring server fetch request for local catalog.").size());
  EXPECT_TRUE(m_cloud.requestsTo("GET", PRODUCTS_PATH).empty());
}

TEST_F(CatalogFetchTest, DestroyedDuringASlowFetchReturnsAtOnceAndCallsNothing) {
  auto const delay = std::chrono::milliseconds(800);
  m_cloud.inject(testcloud::Fault("GET", PRODUCTS_PATH).delay(delay));
  auto outcome = std::make_shared<Outcome>();
  std::unique_ptr<vnt::Catalog> catalog(new vnt::Catalog(m_identity.get(), "com.game"));
  // Taken before the fetch, because the sign-in in SetUp has already sent requests.
  size_t const requestsBefore = m_cloud.requests().size();
  fetch(*catalog, "Simulator", outcome);
  // Makes sure the worker is really waiting for the delayed reply before the catalog goes;
  // otherwise the test could pass without a fetch in flight.
  ASSERT_TRUE(m_cloud.waitForRequests(requestsBefore + 1));

  auto const before = std::chrono::steady_clock::now();
  catalog.reset();
  // The limit is 400 ms. A destructor that waited for its worker would need close to the full 800
  // ms.
  EXPECT_LT(std::chrono::steady_clock::now() - before, delay / 2);
  // Still alive while its worker waits for the reply; freed after it.
  EXPECT_EQ(m_instancesBefore + 1, vnt::Catalog::Impl::instanceCount());
  ASSERT_TRUE(pumpUntil([this] { return vnt::Catalog::Impl::instanceCount() == m_instancesBefore; }));
  // A callback queued by mistake would run in one of these updates and show in the check that
  // follows.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_FALSE(outcome->done());
}

// A game that lets the catalog go inside the success callback may still read the
// list it was handed (the catalog's own) until the callback returns.
TEST_F(CatalogFetchTest, ListHandedToTheCallbackOutlivesTheCatalogLetGoInIt) {
  for (bool const local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    // The one-argument form takes the products as JSON text and needs no identity; the other
    // fetches the same list from the cloud.
    std::unique_ptr<vnt::Catalog> catalog(local ? new vnt::Catalog(SIMULATOR_LIST)
                                                : new vnt::Catalog(m_identity.get(), "com.game"));
    std::vector<std::string> read;
    catalog->fetch(
        "Simulator",
        [&](std::vector<Product>& products) {
          // The order is the point of the test: the catalog goes first, and only then is the list
          // it owned read.
          catalog.reset();
          read = ids(products);
        },
        [](std::string const&) { ADD_FAILURE(); });
    // An empty pointer doubles as the sign that the callback ran.
    ASSERT_TRUE(pumpUntil([&] { return !catalog; }));
    EXPECT_EQ((std::vector<std::string>{"gems", "sword"}), read);
  }
}

// The game's shutdown order with a fetch in flight: the catalog, then its identity,
// at once (and the other way round) while the worker is inside the identity's own
// sign-in. The worker holds the identity until it is done; nothing is called back.
TEST_F(CatalogFetchTest, CatalogAndIdentityGoAtOnceWhileTheWorkerIsInsideTheIdentity) {
  for (bool const identityFirst : {false, true}) {
    SCOPED_TRACE(identityFirst ? "identity first" : "catalog first");
    // Each pass needs an identity of its own, since it is destroyed on the way; the fixture's
    // identity is left alone.
    std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(m_cloud);
    std::unique_ptr<vnt::Catalog> catalog(new vnt::Catalog(identity.get(), "com.game"));
    // Counted after this identity's first sign-in, so the next increase comes from the fetch.
    size_t const signIns = testsupport::signInCount(m_cloud);
    auto const hold = std::chrono::seconds(10);
    testsupport::holdNextSignIn(m_cloud, *identity, hold);
    auto outcome = std::make_shared<Outcome>();
    fetch(*catalog, "Simulator", outcome);
    // Waits until the held sign-in has reached the cloud, which places the worker inside the
    // identity when both objects go.
    ASSERT_TRUE(pumpUntil([&] { return testsupport::signInCount(m_cloud) > signIns; }));

    auto const start = std::chrono::steady_clock::now();
    // In the identity-first pass the later reset finds an empty pointer and does nothing, so one
    // sequence serves both orders.
    if (identityFirst) identity.reset();
    catalog.reset();
    identity.reset();
    // With a hold of 10 seconds, letting both go must take less than 2.5. Waiting for the worker
    // in either destructor would exceed that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 4);
    ASSERT_TRUE(pumpUntil([this] { return vnt::Catalog::Impl::instanceCount() == m_instancesBefore; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 2);  // aborted, not waited out
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_FALSE(outcome->done());
  }
}

// Under ThreadSanitizer: the list is replaced on the host's thread only, so the
// host may read it between frames while workers fetch and parse.
TEST_F(CatalogFetchTest, HostReadsTheListWhileFetchesComplete) {
  vnt::Catalog catalog(m_identity.get(), "com.game");
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (int i = 0; i < 6; ++i) {
    outcomes.push_back(std::make_shared<Outcome>());
    // Even passes ask for "Simulator" and odd ones for "Reward", three each, so the list changes
    // its contents and length while it is being read.
    fetch(catalog, i % 2 ? "Reward" : "Simulator", outcomes.back());
  }
  size_t reads = 0;
  ASSERT_TRUE(pumpUntil([&] {
    // The walk comes before the check of the outcomes, so the list is read at least once after the
    // last delivery, even if all six arrive in a single update.
    for (Product const& p : catalog.getProducts()) reads += p.getId().size();
    for (auto const& o : outcomes)
      if (!o->done()) return false;
    return true;
  }));
  // Overlapping fetches on one catalog do not cancel each other; each one gets its own callback
  // exactly once.
  for (auto const& o : outcomes) EXPECT_EQ(1, o->successes);
  // Guards against a test that only ever walked an empty list.
  EXPECT_GT(reads, 0u);
}

}  // namespace
