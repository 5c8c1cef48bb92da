// The payment queue end to end: the simulator store answered by a script, the
// test cloud's broker (or the local handler), and a registry file per test.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "payment/CloudPurchaseHandler.h"
#include "payment/LocalPurchaseHandler.h"
#include "payment/PaymentBroker.h"
#include "PaymentFixtures.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentProviderFactory.h"
#include "payment/PaymentQueue.h"
#include "payment/PaymentQueueListener.h"
#include "payment/PaymentTransaction.h"
#include "payment/SimulatorPaymentProvider.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/RegistryFile.h"
#include "support/ScriptedAlerts.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/PaymentBrokerService.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Identity.h"
#include "vnt/UserProfile.h"
#include "vnt/payment/ProviderPurchase.h"
#include "vnt/payment/Purchase.h"

// Runs purchases from the buy call to the final report and checks what the listener hears, which
// requests reach the broker and what stays in the saved record. Commerce stands for one run of the
// game: it loads the record, initialises the store and restarts the queue, in that order, and
// destroying it stands for the game going away. QueueTest owns the clock, the scripted answers and
// the cloud, which outlive a Commerce, so a second one can pick up what the first left in the
// registry. Work is deferred, so tests pump until an expected effect shows, and run a few more
// updates where nothing further may happen.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::Payment;
using vnt::payment::PaymentQueue;
using vnt::payment::PaymentTransaction;
using vnt::payment::Purchase;
using testsupport::pumpUntil;

// Prefix for the broker's methods, with its trailing slash: "purchase" appended gives the path
// that faults are injected on and requests are counted by.
std::string const BROKER = "/wallet/3.0/paymentBroker/";

// Plain strings taken from a Purchase during the callback, so a test can compare them long after
// the report.
struct Update {
  std::string status;
  std::string productId;
  std::string transactionId;
  std::string receiptId;
  std::string voucherId;
};

// Keeps reports twice: `updates` holds the details of the purchase reports, `events` the order
// across all three callbacks, which separate lists could not show.
class RecordingQueueListener : public vnt::payment::PaymentQueueListener {
 public:
  void onPaymentQueueInitialized(bool available) override {
    initialized.push_back(available);
    events.push_back(available ? "initialized" : "initialized without limit");
  }
  void onPaymentTransactionUpdated(Purchase const& p) override {
    updates.push_back(Update{Purchase::statusToString(p.getStatus()), p.getProductId(), p.getTransactionId(),
                             p.getReceiptId(), p.getVoucherId()});
    events.push_back("update " + updates.back().status);
    // Runs last, when the update is already recorded, and still inside the queue's report. A test
    // uses it to look at the queue and the record at that very moment.
    if (onUpdate) onUpdate();
  }
  void onPurchaseLimitExceeded() override { events.push_back("limit exceeded"); }

  std::vector<bool> initialized;
  std::vector<Update> updates;
  std::vector<std::string> events;
  std::function<void()> onUpdate;
};

// The "recovery" member of the payment section; null when absent.
util::JSON recovery() {
  // Returned by value, so a result kept by a test still shows the old record after the queue has
  // changed the registry.
  util::RegistryAccessor accessor;
  util::JSON const& registry = accessor.registry();
  if (!registry.hasObject("com.velko.payment") || !registry.get("com.velko.payment").has("recovery"))
    return util::JSON();
  return registry.get("com.velko.payment").get("recovery");
}

// Replaces the whole "recovery" member and leaves the rest of the registry alone. It has to run
// before loadRecoveryData() of the Commerce meant to find it.
void setRecovery(std::string const& text) {
  util::JSON value;
  value.parse(text);
  util::RegistryAccessor accessor;
  accessor.registry()["com.velko.payment"]["recovery"] = value;
}

// Gives an empty set for a value that is not an object, so a missing record compares like one
// without members.
std::set<std::string> keys(util::JSON const& object) {
  std::set<std::string> out;
  if (object.isObject())
    for (auto const& member : object.getObject()) out.insert(member.first);
  return out;
}

// A saved gems transaction in `state` with `status`.
std::string savedEntry(int state, int status, std::string const& purchaseId = "",
                       std::string const& receiptId = "", std::string const& receipt = R"({"productId":"p.gems"})") {
  // The text is joined without escaping, so ids must not contain quotes, and `receipt` must itself
  // be valid JSON. For example, savedEntry(5, 0) gives "status":0, "fsm":{"state":5}, empty
  // purchase and receipt ids and the default gems receipt under "data".
  return R"({"provider":"Simulator","product":)" +
         paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems").toJSON().toString() + R"(,"receiptId":")" +
         receiptId + R"(","status":)" + std::to_string(status) + R"(,"purchaseId":")" + purchaseId +
         R"(","fsm":{"state":)" + std::to_string(state) + R"(},"receipt":{"data":)" + receipt + "}}";
}

// One start of the game's commerce on the registry file: catalog, simulator,
// handler (with the broker when `cloud`) and queue.
class Commerce {
 public:
  // `store` makes the store on the catalog; the simulator when empty.
  Commerce(vnt::Identity* identity, bool cloud,
           std::function<vnt::payment::PaymentProvider*(vnt::Catalog&)> const& store = nullptr)
      : m_catalog(identity ? new vnt::Catalog(identity, "com.game") : new vnt::Catalog(paymenttest::STORE_PRODUCTS)),
        m_identity(identity) {
    // With `cloud` the identity must not be null, since the broker is built from its base. Without
    // it a null identity is fine: the catalog then comes from the fixed product list.
    if (cloud) {
      m_broker = new vnt::payment::PaymentBroker(identity->getIdentityBase());
      m_handler = new vnt::payment::CloudPurchaseHandler(*m_broker);
    } else {
      m_handler = new vnt::payment::LocalPurchaseHandler();
    }
    // The store and handler must exist before the queue, which is built on references to both.
    simulator = store ? store(*m_catalog) : vnt::payment::PaymentProviderFactory::getProvider("Simulator", m_catalog.get());
    queue = new PaymentQueue(listener, *simulator, *m_handler);
  }
  // Takes things down in reverse order of use: the queue was built on the store and the handler,
  // and the handler on the broker. The catalog and the listener are members released after this
  // body, so they outlast all four.
  ~Commerce() {
    queue = nullptr;
    simulator = nullptr;
    m_handler = nullptr;
    m_broker = nullptr;
  }

  // As the payment service starts: load, listen, initialise the store, restart.
  void start() {
    // Saved transactions are loaded and the queue is set as listener before the store is
    // initialised, so a result the store delivers early finds both its receiver and its
    // transaction.
    queue->loadRecoveryData();
    simulator->setPurchaseListener(queue.ptr());
    // -1 means no answer yet. The callback may come during a later update, so the pump waits for a
    // value of 0 or more, and only 0 is accepted as a good start.
    int status = -1;
    simulator->initialize(m_identity ? m_identity->getIdentityBase() : nullptr,
                          [&status](vnt::payment::PaymentProvider*, vnt::payment::PaymentProviderStatus s) { status = s; });
    ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }));
    ASSERT_EQ(0, status);
    // Restart sets the loaded transactions going again. Waiting for the listener's "initialized"
    // afterwards gives tests a queue that is ready to buy, with that event already recorded.
    queue->restart();
    ASSERT_TRUE(pumpUntil([this] { return !listener.initialized.empty(); }));
  }

  // Returns the new transaction's id. A product the store does not list is still passed on, built
  // from an empty product list, so that a test can see the queue refuse it.
  std::string buy(std::string const& productId) {
    for (vnt::Catalog::Product const& p : simulator->getCatalog())
      if (p.getId() == productId) return queue->startPurchase(simulator.ptr(), p);
    return queue->startPurchase(simulator.ptr(), paymenttest::productOf("[]", productId));
  }

  // Declared first, hence destroyed last: the queue is built on a reference to it.
  RecordingQueueListener listener;

 private:
  std::unique_ptr<vnt::Catalog> m_catalog;
  vnt::Identity* m_identity;
  lang::Ptr<vnt::payment::PaymentBroker> m_broker;
  lang::Ptr<vnt::payment::PurchaseHandler> m_handler;

 public:
  lang::Ptr<vnt::payment::PaymentProvider> simulator;
  lang::Ptr<PaymentQueue> queue;
};

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the record of the previous test. The result is ignored because the file need not
    // exist.
    std::remove(testsupport::registryPath().c_str());
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    m_identity = testsupport::signedInIdentity(m_cloud);
  }

  // Handed out by pointer so that a test can destroy the whole game midway and start another on
  // the same registry file.
  std::unique_ptr<Commerce> started(bool cloud = true) {
    std::unique_ptr<Commerce> commerce(new Commerce(m_identity.get(), cloud));
    commerce->start();
    return commerce;
  }

  // `seconds` of update time.
  void advance(double seconds) {
    // Ten frames of 100 ms make a second. Adding 0.5 before the cut to int rounds to the nearest
    // frame, so 4.5 seconds give 45 frames and 5.5 give 55.
    for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) m_clock.frame(100);
  }

  // Counts from the start of the test, so the figures add up over several purchases and several
  // Commerce objects.
  size_t brokerRequests(std::string const& method) const { return m_cloud.requestsTo("POST", BROKER + method).size(); }

  testsupport::FakeClock m_clock;  // first: it clears the queue of deferred calls
  testsupport::ScriptedAlerts m_alerts;
  testcloud::TestCloud m_cloud;
  // Declared after the cloud it is signed in to, so it is destroyed while the cloud still exists.
  std::unique_ptr<vnt::Identity> m_identity;
};

TEST_F(QueueTest, PurchaseIsVerifiedReportedOnceAndForgotten) {
  std::unique_ptr<Commerce> c = started();
  size_t heldAtReport = 0;
  util::JSON recordAtReport;
  // Takes the state from inside the report; after the pump it would be too late, as the
  // transaction is gone by then.
  c->listener.onUpdate = [&] {
    heldAtReport = c->queue->getTransactions().size();
    recordAtReport = recovery();
  };
  // The answer is queued before the purchase, because the simulator asks its question while the
  // purchase runs.
  m_alerts.answerNext("Ok");
  std::string const id = c->buy("gems");
  ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
  Update const& u = c->listener.updates[0];
  EXPECT_EQ("PURCHASE_SUCCEEDED", u.status);
  EXPECT_EQ("gems", u.productId);
  EXPECT_EQ(id, u.transactionId);
  EXPECT_FALSE(u.receiptId.empty());
  EXPECT_FALSE(u.voucherId.empty());
  // The removal runs after the report, in the same pass: at the report the
  // transaction was still held and saved as verifying.
  EXPECT_EQ(1u, heldAtReport);
  EXPECT_EQ(5, recordAtReport.get("transactions").get(id).get("fsm").getInt("state"));
  EXPECT_TRUE(c->queue->getTransactions().empty());
  // The exact text shows that closing the last transaction empties the list but keeps the record
  // and its version.
  EXPECT_EQ(R"({"transactions":{},"version":1})", recovery().toString());
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(1u, c->listener.updates.size());
}

// Both rows end with a limit of 0, one from the broker's own answer and one from the injected
// reply. Only the accepted purchase may be followed by "limit exceeded", so the event depends on
// the outcome and not on the number alone.
TEST_F(QueueTest, UsedUpLimitIsReportedAfterAnAcceptedStepOnly) {
  struct Case {
    char const* name;
    char const* reply;  // the broker's answer to the purchase; empty: its own
    std::vector<std::string> events;
  } const cases[] = {
      {"accepted", "", {"initialized", "update PURCHASE_SUCCEEDED", "limit exceeded"}},
      {"rejected", R"({"receipt":{"status":"Rejected"},"availableLimit":0})",
       {"initialized", "update PURCHASE_FAILED"}},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.name);
    std::string const account = m_identity->getUserProfile().getAccountId();
    // The start sees 300 and so reports a plain "initialized". The limit drops to 0 only
    // afterwards, so the queue learns of it from the answer to the purchase.
    testcloud::paymentBroker(m_cloud).setLimit(account, 300);
    std::unique_ptr<Commerce> c = started();
    testcloud::paymentBroker(m_cloud).setLimit(account, 0);
    if (*row.reply)
      m_cloud.inject(testcloud::Fault("*", "/wallet/3.0/paymentBroker/*").answer(200, row.reply).beforeRoute());
    m_alerts.answerNext("Ok");
    c->buy("gems");
    ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
    // "limit exceeded" comes after the update that ended the pump, so a few more passes are needed
    // before the events are compared.
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(row.events, c->listener.events);
    EXPECT_EQ(0.0f, c->queue->getPurchaseLimit());
  }
}

// Each row loads a record and then saves one new transaction. A record whose version is not the
// number 1 is ignored and replaced whole, so its entries and its "other" member disappear. In a
// version 1 record, entries that were not loaded, such as "bad" or the one with an empty name,
// must survive the save.
TEST_F(QueueTest, RecoveryRecordIsReadAndWrittenWhole) {
  std::string const entry = savedEntry(2, 3);  // PendingAccepted: restart leaves it as it is
  std::string const bad = R"({"provider":"Simulator"})";
  struct Case {
    char const* name;
    std::string record;  // "" for none
    std::vector<std::string> loaded;
    std::set<std::string> afterSave;  // besides the new transaction
    bool badKept;
  } const cases[] = {
      {"none", "", {}, {}, false},
      {"version 2", R"({"version":2,"transactions":{"a":)" + entry + R"(},"other":1})", {}, {}, false},
      {"version as text", R"({"version":"1","transactions":{"a":)" + entry + "}}", {}, {}, false},
      {"loaded in name order", R"({"version":1,"transactions":{"b":)" + entry + R"(,"a":)" + entry + "}}",
       {"a", "b"}, {"a", "b"}, false},
      {"empty name skipped", R"({"version":1,"transactions":{"":)" + entry + R"(,"a":)" + entry + "}}", {"a"},
       {"", "a"}, false},
      {"one bad entry", R"({"version":1,"transactions":{"a":)" + entry + R"(,"bad":)" + bad + R"(,"c":)" + entry + "}}",
       {"a", "c"}, {"a", "bad", "c"}, true},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture, so the record saved by the row before has to go first.
    std::remove(testsupport::registryPath().c_str());
    if (!row.record.empty()) setRecovery(row.record);
    testsupport::LogCapture log;
    Commerce c(nullptr, false);
    c.start();
    std::vector<std::string> loaded;
    for (auto const& t : c.queue->getTransactions()) loaded.push_back(t->getId());
    EXPECT_EQ(row.loaded, loaded);
    EXPECT_EQ(row.badKept ? 1u : 0u, log.startingWith("Skipping unreadable transaction bad").size());

    // A purchase still waiting for the store's answer is not in the record, so the explicit save
    // is what makes the queue write it.
    std::string const id = c.buy("gems");  // Purchasing: not saved yet
    c.queue->saveTransaction(*c.queue->getTransactions().back());
    util::JSON const after = recovery();
    EXPECT_EQ(1, after.getInt("version"));
    std::set<std::string> expected = row.afterSave;
    expected.insert(id);
    EXPECT_EQ(expected, keys(after.get("transactions")));
    EXPECT_EQ(std::set<std::string>({"transactions", "version"}), keys(after));
    if (row.badKept) {
      util::JSON original;
      original.parse(bad);
      // The unreadable entry must come back unchanged, not merely under its old name.
      EXPECT_TRUE(original == after.get("transactions").get("bad"));
    }
  }
}

TEST_F(QueueTest, InterruptedVerificationResumesAtTheNextStart) {
  // Lasts until clearFaults(), so the first request and both retries fail alike.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").fail(500).beforeRoute().always());
  std::string id;
  {
    // The inner scope is the first run of the game. Its end destroys the queue in
    // mid-verification, and only the registry file carries the purchase over.
    std::unique_ptr<Commerce> c = started();
    m_alerts.answerNext("Ok");
    id = c->buy("gems");
    ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
    EXPECT_EQ("PURCHASE_WAITING", c->listener.updates[0].status);
    EXPECT_EQ(1u, brokerRequests("purchase"));
    // Asked again after every 5 seconds of update time, reported once. The wait
    // starts when the failure has reached the queue.
    testsupport::LogCapture log;
    advance(4.5);
    EXPECT_EQ(1u, brokerRequests("purchase"));
    advance(1);
    // Waits for the log line of the second failure, because the next 5 seconds count from there.
    // Advancing sooner could spend part of the 5.5 seconds before the wait has begun.
    ASSERT_TRUE(pumpUntil([&log] { return log.startingWith("close(2, ").size() == 1; }));
    EXPECT_EQ(2u, brokerRequests("purchase"));
    advance(5.5);
    ASSERT_TRUE(pumpUntil([this] { return brokerRequests("purchase") == 3; }));
    EXPECT_EQ(1u, c->listener.updates.size());
  }
  // Everything gone; the next start on the same file, with the broker back.
  m_cloud.clearFaults();
  std::unique_ptr<Commerce> c = started();
  ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
  EXPECT_EQ("PURCHASE_SUCCEEDED", c->listener.updates[0].status);
  // The same id shows that the saved purchase was continued and no new one was made.
  EXPECT_EQ(id, c->listener.updates[0].transactionId);
  EXPECT_TRUE(c->queue->getTransactions().empty());
  EXPECT_TRUE(keys(recovery().get("transactions")).empty());
}

TEST_F(QueueTest, PurchaseWhoseRecordCannotBeSavedIsNotVerifiedUntilItIs) {
  // On a full disk a verified purchase without its record would be lost to a
  // crash: the verification waits, as after a connection error, and is asked
  // once the record is stored.
  std::unique_ptr<Commerce> c = started();
  std::string id;
  {
    // While this object lives, the registry file cannot be written. The 6 seconds below cover one
    // retry, which fails to save again and must neither ask the broker nor report a second time.
    testsupport::FileSizeLimitZero fullDisk;
    m_alerts.answerNext("Ok");
    id = c->buy("gems");
    ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
    advance(6);
    for (int i = 0; i < 5; ++i) vnt::Application::update();
  }
  EXPECT_EQ("PURCHASE_WAITING", c->listener.updates[0].status);
  EXPECT_EQ(1u, c->listener.updates.size());
  EXPECT_EQ(0u, brokerRequests("purchase"));
  // Not in the file (this process sees the record it keeps for a later write).
  EXPECT_EQ(std::string::npos, testsupport::readRegistryFile().find("\"" + id + "\""));
  // Room again: the next retry saves and verifies.
  advance(5.5);
  // The second update belongs to the purchase reported as waiting, and the single broker request
  // shows that verification was first asked for after the save.
  ASSERT_TRUE(pumpUntil([&c] { return c->listener.updates.size() == 2; }));
  EXPECT_EQ("PURCHASE_SUCCEEDED", c->listener.updates[1].status);
  EXPECT_EQ(1u, brokerRequests("purchase"));
  EXPECT_TRUE(pumpUntil([&c] { return c->queue->getTransactions().empty(); }));
}

// Each row starts the game on one saved transaction "t" and follows it to where it comes to rest:
// closed and forgotten, or held in state 2 until the store says more.
TEST_F(QueueTest, EachSavedStateResumes) {
  struct Case {
    char const* name;
    std::string entry;
    std::vector<std::string> reports;
    int state;  // afterwards; -1: closed and forgotten
  } const cases[] = {
      {"Pending", savedEntry(1, 1), {"PURCHASE_PENDING"}, 2},
      {"PendingAccepted", savedEntry(2, 3), {}, 2},
      {"WaitingAccept", savedEntry(3, 6), {"PURCHASE_SUCCEEDED"}, -1},
      {"ClosingPending, receipt unknown to the server", savedEntry(4, 0, "", "r-unknown"), {"PURCHASE_FAILED"}, -1},
      {"Confirming", savedEntry(5, 0), {"PURCHASE_SUCCEEDED"}, -1},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.name);
    std::remove(testsupport::registryPath().c_str());
    setRecovery(R"({"version":1,"transactions":{"t":)" + row.entry + "}}");
    std::unique_ptr<Commerce> c = started();
    if (row.state == -1) {
      ASSERT_TRUE(pumpUntil([&c] { return c->queue->getTransactions().empty(); }));
      EXPECT_TRUE(keys(recovery().get("transactions")).empty());
    } else {
      // For PendingAccepted the expected count is 0, so this returns at once, and the five updates
      // that follow are what would bring out an unwanted report.
      ASSERT_TRUE(pumpUntil([&c, &row] { return c->listener.updates.size() == row.reports.size(); }));
      for (int i = 0; i < 5; ++i) vnt::Application::update();
      ASSERT_EQ(1u, c->queue->getTransactions().size());
      EXPECT_EQ(row.state, c->queue->getTransactions()[0]->getState());
      // Memory and record must agree, or the next start would resume from a different step. For
      // Pending both have moved from 1 to 2.
      EXPECT_EQ(row.state, recovery().get("transactions").get("t").get("fsm").getInt("state"));
    }
    std::vector<std::string> reports;
    for (Update const& u : c->listener.updates) reports.push_back(u.status);
    EXPECT_EQ(row.reports, reports);
  }
}

TEST_F(QueueTest, StoreResultsReachTheirOwnTransactions) {
  std::unique_ptr<Commerce> c = started();
  // Two questions open, answered in reverse order.
  m_alerts.holdAnswers(true);
  std::string const gems = c->buy("gems");
  std::string const sword = c->buy("sword");
  ASSERT_TRUE(pumpUntil([this] { return m_alerts.questions().size() == 2; }));
  // The order of the two questions is not relied on: the sword's is found by its text, and with
  // indexes 0 and 1 the other is 1 - swordQuestion.
  size_t const swordQuestion = m_alerts.questions()[0].message == "Confirm purchase of sword" ? 0 : 1;
  m_alerts.answer(swordQuestion, "Ok");
  ASSERT_TRUE(pumpUntil([&c] { return c->listener.updates.size() == 1; }));
  m_alerts.answer(1 - swordQuestion, "Ok");
  ASSERT_TRUE(pumpUntil([&c] { return c->listener.updates.size() == 2; }));
  // The sword was bought second but answered first, so its report comes first. Matching results to
  // transactions by age would swap the two.
  EXPECT_EQ(sword, c->listener.updates[0].transactionId);
  EXPECT_EQ("sword", c->listener.updates[0].productId);
  EXPECT_EQ(gems, c->listener.updates[1].transactionId);
  EXPECT_EQ("gems", c->listener.updates[1].productId);

  // A second purchase of gems answered while the first waits in verification.
  m_alerts.holdAnswers(false);
  // Holds one verification back for 1.5 seconds, long enough to buy gems again while the first
  // purchase is still in state 5.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").delay(std::chrono::milliseconds(1500)));
  m_alerts.answerNext("Ok");
  std::string const first = c->buy("gems");
  // Two requests came from the sword and gems above, so the third is the delayed one.
  ASSERT_TRUE(pumpUntil([this] { return brokerRequests("purchase") == 3; }));
  ASSERT_EQ(5, c->queue->getTransactions().back()->getState());
  m_alerts.answerNext("Ok");
  std::string const second = c->buy("gems");
  ASSERT_TRUE(pumpUntil([&c] { return c->listener.updates.size() == 4; }));
  // Compared as a set, since either purchase may close first. The differing vouchers below show
  // that both were verified, and not one of them reported twice.
  std::set<std::string> const closed{c->listener.updates[2].transactionId, c->listener.updates[3].transactionId};
  EXPECT_EQ(std::set<std::string>({first, second}), closed);
  EXPECT_EQ("PURCHASE_SUCCEEDED", c->listener.updates[2].status);
  EXPECT_EQ("PURCHASE_SUCCEEDED", c->listener.updates[3].status);
  EXPECT_NE(c->listener.updates[2].voucherId, c->listener.updates[3].voucherId);
}

TEST_F(QueueTest, StoreResultMatchingNothingIsDrivenLikeAnyOther) {
  std::unique_ptr<Commerce> c = started();
  // No purchase was started and the store's id is empty, so the queue has no transaction to match
  // and must open one for this result.
  vnt::payment::ProviderPurchase const purchase(Payment::Info::PURCHASE_SUCCEEDED,
                                                paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems"), "",
                                                {{"productId", "p.gems"}});
  c->queue->onProviderPurchaseDone(c->simulator.ptr(), purchase);
  ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
  EXPECT_EQ("PURCHASE_SUCCEEDED", c->listener.updates[0].status);
  EXPECT_EQ("gems", c->listener.updates[0].productId);
  EXPECT_EQ(1u, brokerRequests("purchase"));
}

TEST_F(QueueTest, RepeatedStoreResultOnlyRepeatsTheReport) {
  // The third argument is the store's purchase id, by which the repeated results below find their
  // transactions.
  setRecovery(R"({"version":1,"transactions":{"w":)" + savedEntry(3, 6, "store-9") + R"(,"c":)" +
              savedEntry(6, 0, "store-8") + "}}");
  Commerce c(m_identity.get(), true);
  // Only loaded, not started: a restart would drive "w" on to its end, and the test needs it still
  // in state 3.
  c.queue->loadRecoveryData();
  testsupport::LogCapture log;
  // Results are delivered for "w" first and then "c", and the reports follow that order, although
  // the queue holds "c" before "w".
  for (char const* storeId : {"store-9", "store-8"}) {
    vnt::payment::ProviderPurchase const repeated(Payment::Info::PURCHASE_SUCCEEDED,
                                                  paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems"), storeId,
                                                  {{"productId", "p.gems"}});
    c.queue->onProviderPurchaseDone(c.simulator.ptr(), repeated);
  }
  c.queue->onProviderPurchaseUIDismissed(c.simulator.ptr(), "gems");  // nothing in Purchasing
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  ASSERT_EQ(2u, c.listener.updates.size());
  EXPECT_EQ("w", c.listener.updates[0].transactionId);
  EXPECT_EQ("PURCHASE_WAITING", c.listener.updates[0].status);
  EXPECT_EQ("c", c.listener.updates[1].transactionId);
  // Loaded in name order: "c" (Closed) then "w" (WaitingAccept), both as they were.
  EXPECT_EQ(6, c.queue->getTransactions()[0]->getState());
  EXPECT_EQ(3, c.queue->getTransactions()[1]->getState());
  EXPECT_EQ(1u, log.startingWith("onProviderPurchaseUIDismissed: transaction (Simulator, gems) not found").size());
  EXPECT_EQ(0u, brokerRequests("purchase") + brokerRequests("pending"));
}

// A store whose transaction ids name its purchases.
class ReliableIdStore : public vnt::payment::SimulatorPaymentProvider {
 public:
  explicit ReliableIdStore(vnt::Catalog& catalog) : SimulatorPaymentProvider(catalog) {}
  // With this the queue compares a result's id with the transaction's own id. The entries of the
  // test below are therefore saved without a purchase id and are found as "w" and "c".
  bool hasReliableTransactionId() override { return true; }
};

// Same two states as in the test before, but here a repeat is certain from the id, so it leaves a
// log line and no report.
TEST_F(QueueTest, RepeatedResultWithAReliableIdIsLoggedAndNotReported) {
  setRecovery(R"({"version":1,"transactions":{"w":)" + savedEntry(3, 6) + R"(,"c":)" + savedEntry(6, 0) + "}}");
  Commerce c(m_identity.get(), true, [](vnt::Catalog& catalog) { return new ReliableIdStore(catalog); });
  c.queue->loadRecoveryData();
  testsupport::LogCapture log;
  for (char const* id : {"w", "c"}) {
    vnt::payment::ProviderPurchase const repeated(Payment::Info::PURCHASE_SUCCEEDED,
                                                  paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems"), id,
                                                  {{"productId", "p.gems"}});
    c.queue->onProviderPurchaseDone(c.simulator.ptr(), repeated);
    EXPECT_EQ(1u, log.startingWith(std::string("transaction '") + id + "' receipt already received").size());
  }
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_TRUE(c.listener.updates.empty());
  EXPECT_EQ(6, c.queue->getTransactions()[0]->getState());
  EXPECT_EQ(3, c.queue->getTransactions()[1]->getState());
  EXPECT_EQ(0u, brokerRequests("purchase") + brokerRequests("pending") + brokerRequests("confirm"));
}

TEST_F(QueueTest, TooManyRequestsWaitsAndAsksAgain) {
  std::unique_ptr<Commerce> c = started();
  // Applies to one request only, so the retry gets the broker's real answer. Status 429 must not
  // count as a rejection: the transaction stays saved in state 5.
  m_cloud.inject(testcloud::Fault("*", "/wallet/3.0/paymentBroker/*").answer(429, "{}").beforeRoute());
  m_alerts.answerNext("Ok");
  std::string const id = c->buy("gems");
  ASSERT_TRUE(pumpUntil([&c] { return !c->listener.updates.empty(); }));
  EXPECT_EQ("PURCHASE_WAITING", c->listener.updates[0].status);
  EXPECT_EQ(5, recovery().get("transactions").get(id).get("fsm").getInt("state"));
  advance(5.5);
  ASSERT_TRUE(pumpUntil([&c] { return c->listener.updates.size() == 2; }));
  EXPECT_EQ("PURCHASE_SUCCEEDED", c->listener.updates[1].status);
  // The refused request and the one repeated after 5 seconds of update time.
  EXPECT_EQ(2u, brokerRequests("purchase"));
}

// Under ThreadSanitizer: the local verdict arrives on the check's worker while
// this thread waits inside the transaction's verification step.
TEST_F(QueueTest, LocalHandlerRoad) {
  // Without an identity there is no broker, and the products come from the fixed list. The rest of
  // the road, from the store's question to the emptied record, is the same as with the cloud.
  Commerce c(nullptr, false);
  c.start();
  m_alerts.answerNext("Ok");
  std::string const id = c.buy("gems");
  ASSERT_TRUE(pumpUntil([&c] { return !c.listener.updates.empty(); }));
  EXPECT_EQ("PURCHASE_SUCCEEDED", c.listener.updates[0].status);
  EXPECT_EQ(id, c.listener.updates[0].transactionId);
  EXPECT_TRUE(c.queue->getTransactions().empty());
  EXPECT_TRUE(keys(recovery().get("transactions")).empty());
}

TEST_F(QueueTest, DestroyedWithReportsQueued) {
  std::unique_ptr<Commerce> c(new Commerce(nullptr, false));
  c->start();
  c->buy("not-in-the-catalog");  // refused during the call: report and removal queued
  ASSERT_EQ(1u, c->queue->getTransactions().size());
  size_t const before = c->listener.updates.size();
  // Drops the queue while its deferred calls are still waiting. The listener lives on in the
  // Commerce, so a report that still ran during the updates would raise the count, and a call that
  // used the queue would reach a destroyed object.
  c->queue = nullptr;
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(before, c->listener.updates.size());
}

}  // namespace
