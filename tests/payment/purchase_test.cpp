// vnt::Payment purchases and restores: the purchase's own callbacks and the
// general one, the purchase limit, and the restore's bookkeeping between the
// provider's list and the queue's confirmations; on the test cloud's catalog,
// broker and wallet, with the simulator store answered by a script.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PaymentFixtures.h"
#include "payment/PaymentImpl.h"
#include "payment/PaymentQueue.h"
#include "payment/SimulatorPaymentProvider.h"
#include "support/FakeClock.h"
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
#include "vnt/Payment.h"
#include "vnt/UserProfile.h"
#include "vnt/Wallet.h"
#include "vnt/payment/Purchase.h"

// Takes the payment service through purchases, interrupted verifications, account switches and
// restores, and compares the exact sequence of callbacks, which Heard records as text. A test
// first scripts the store's answer and any broker fault, then starts the purchase, waits for the
// expected number of events and lets settle run so that surplus ones show up as well. PurchaseTest
// supplies the clock, alerts, cloud and identity these steps share. Retries depend on its fake
// clock and are brought on with advance. Recovery is tested by destroying one service and starting
// another on the same identity, with the registry file carrying the purchase across.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using vnt::Payment;

// Faults and request counts below are both matched by this path plus "purchase", so the two have
// to stay the same for a test to count the requests it disturbs.
std::string const BROKER = "/wallet/3.0/paymentBroker/";

std::string statusOf(Payment::Info const& info) { return Payment::Info::statusToString(info.getStatus()); }

// What the game heard, in order: "status:", "success:", "error:<n>:" and
// "general:" with the purchase's status; "ok:<name>" and "<n>:<message>" for
// initialise and restore.
struct Heard {
  // The callbacks made by this struct capture its address, so a Heard must stay where it is for as
  // long as a service may still call one of them.
  std::vector<std::string> events;
  std::vector<std::string> transactionIds;  // of every purchase heard
  std::vector<std::string> voucherIds;      // of every success heard

  Payment::PurchaseStatusCallback status() { return purchase("status:"); }
  Payment::PurchaseStatusCallback general() { return purchase("general:"); }
  Payment::PurchaseStatusCallback success() {
    // Adds a voucher id but no transaction id. A purchase that succeeds at once therefore leaves
    // one transaction id, from its status callback, although it causes two events.
    return [this](Payment::Info const& info) {
      events.push_back("success:" + statusOf(info));
      voucherIds.push_back(info.getVoucherId());
    };
  }
  Payment::PurchaseErrorCallback error() {
    return [this](int status, Payment::Info const& info) {
      events.push_back("error:" + std::to_string(status) + ":" + statusOf(info));
    };
  }
  Payment::SuccessCallback ok() {
    return [this](std::string const& name) { events.push_back("ok:" + name); };
  }
  Payment::ErrorCallback failed() {
    return [this](int status, std::string const& message) {
      events.push_back(std::to_string(status) + ":" + message);
    };
  }
  // Counts all events since the last clear, not the new ones: after waitFor(1), waitFor(3) waits
  // for two more. It only sets a lower bound, so tests compare the full list afterwards.
  bool waitFor(size_t count) {
    return pumpUntil([this, count] { return events.size() >= count; });
  }

 private:
  // The prefix is captured by value because the callback outlives this call.
  Payment::PurchaseStatusCallback purchase(std::string const& prefix) {
    return [this, prefix](Payment::Info const& info) {
      events.push_back(prefix + statusOf(info));
      transactionIds.push_back(info.getTransactionId());
    };
  }
};

// Gives callbacks that should not come a chance to arrive before the events are compared. It does
// not step the fake clock, so bringing on a timed retry is left to advance.
void settle() {
  for (int i = 0; i < 10; ++i) vnt::Application::update();
}

// The simulator with the answers a test needs from a store: disabled, or a
// restore that cannot start (once).
class ScriptedSimulator : public vnt::payment::SimulatorPaymentProvider {
 public:
  ScriptedSimulator(vnt::Catalog& catalog, bool enabled, int failingRestores)
      : SimulatorPaymentProvider(catalog), m_enabled(enabled), m_failingRestores(failingRestores) {}
  bool isEnabled() override { return m_enabled; }
  // The count is tested before it is lowered: with 1 the first call throws and the second goes
  // through to the simulator, while 0 lets every call through.
  void restorePurchases() override {
    if (m_failingRestores-- > 0) throw lang::Exception(lang::Format("store unreachable"));
    SimulatorPaymentProvider::restorePurchases();
  }

 private:
  bool const m_enabled;
  int m_failingRestores;
};

class PurchaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recovery record is kept in this file, so it has to go before the identity and any
    // service are created, or a purchase left by an earlier test would be finished in this one.
    // This is also why the identity is made here and not by a member initialiser. A missing file
    // is no problem, as the result is ignored.
    std::remove(testsupport::registryPath().c_str());
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    testcloud::catalogService(m_cloud).setProducts("Reward", "[]");
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_account = m_identity->getUserProfile().getAccountId();
  }

  // Initialised in cloud mode; `heard` keeps the general callbacks.
  template <class Service = Payment>
  std::unique_ptr<Service> cloudPayment(Heard& heard) {
    // Service is Payment, or Payment::Impl where a test needs to look at the kept callbacks. The
    // last argument selects cloud mode.
    std::unique_ptr<Service> payment(new Service(m_identity.get(), "com.game", "Simulator", true));
    // These are EXPECT checks because gtest's ASSERT macros return without a value, which a
    // function with a result does not allow.
    EXPECT_EQ(0, payment->initialize(heard.ok(), heard.failed(), heard.general()));
    EXPECT_TRUE(heard.waitFor(1));
    // The name of the store must be the first event, so this helper suits only a start that has no
    // saved purchase to finish. startFinishing handles the other kind.
    EXPECT_EQ("ok:Simulator", heard.events.at(0));
    // Lets a test count its own events from zero. The general callback stays connected to heard,
    // so heard must outlive the returned service.
    heard.events.clear();
    return payment;
  }

  // A local-mode implementation, initialised.
  static void initialize(Payment::Impl& impl, Heard& heard) {
    ASSERT_EQ(0, impl.initialize(heard.ok(), heard.failed(), heard.general()));
    // Waits on the flag and not on the event, then settles, so that the "ok" of this
    // initialisation has arrived and is cleared away before the test begins to count.
    ASSERT_TRUE(pumpUntil([&impl] { return impl.isInitialized(); }));
    settle();
    heard.events.clear();
  }

  static vnt::Catalog::Product gems() { return paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems"); }

  // A service that buys gems, hears the purchase waiting for its verdict, and
  // goes; `id` is the purchase's.
  void purchaseLeftWaiting(Heard& heard, std::string& id) {
    // The service is local to this helper and is destroyed on return, with the purchase
    // unfinished. The caller must have injected a broker fault beforehand, otherwise the purchase
    // succeeds and the WAITING check fails.
    std::unique_ptr<Payment> payment = cloudPayment(heard);
    m_alerts.answerNext("Ok");
    ASSERT_EQ(0, payment->purchaseProduct(gems(), heard.success(), heard.error(), id, heard.status()));
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_EQ(std::vector<std::string>{"status:PURCHASE_WAITING"}, heard.events);
  }

  // A new service whose start finishes the waiting purchase `id`: its general
  // callback hears it succeed.
  void startFinishing(Heard& heard, std::string const& id, std::unique_ptr<Payment>& payment) {
    payment.reset(new Payment(m_identity.get(), "com.game", "Simulator", true));
    ASSERT_EQ(0, payment->initialize(heard.ok(), heard.failed(), heard.general()));
    ASSERT_TRUE(heard.waitFor(2));
    settle();
    // Compared as multisets, which leaves the order of the two events open but still notices a
    // missing, extra or repeated one.
    EXPECT_EQ((std::multiset<std::string>{"general:PURCHASE_SUCCEEDED", "ok:Simulator"}),
              std::multiset<std::string>(heard.events.begin(), heard.events.end()));
    // Exactly one id is expected, so the caller has to pass a Heard that has not been used before.
    EXPECT_EQ(std::vector<std::string>{id}, heard.transactionIds);
  }

  // Steps the clock in frames of 100 ms, ten for each second. Adding 0.5 before the cut to int
  // rounds to the nearest frame: 5.5 seconds become 55.5 and then 55 frames, and a product
  // slightly below a whole number does not lose one.
  void advance(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) m_clock.frame(100);
  }

  testsupport::FakeClock m_clock;  // first: it clears the queue of deferred calls
  testsupport::ScriptedAlerts m_alerts;
  testcloud::TestCloud m_cloud;
  // Declared after the cloud, so it is destroyed while the cloud it signed in to still exists.
  std::unique_ptr<vnt::Identity> m_identity;
  std::string m_account;
};

TEST_F(PurchaseTest, MisuseReturnsWithoutTouchingTheQueue) {
  Heard heard;
  Payment payment(paymenttest::STORE_PRODUCTS, "Simulator");
  // This service was never initialised, so the call is refused although the product and both
  // callbacks are in order.
  EXPECT_EQ(Payment::ERROR_NOT_READY, payment.purchaseProduct(gems(), heard.success(), heard.error(), nullptr));

  Payment::Impl impl(paymenttest::STORE_PRODUCTS, "Simulator");
  initialize(impl, heard);
  // A marker that shows whether a refused call has written to the id. It is checked after all
  // three refusals.
  std::string id = "untouched";
  // Both the success and the error callback are required, while a missing status callback is
  // allowed. These two refusals are told by the return value alone and cause no event.
  EXPECT_EQ(Payment::ERROR_EMPTY_CALLBACK, impl.purchaseProduct(gems(), nullptr, heard.error(), id, nullptr));
  EXPECT_EQ(Payment::ERROR_EMPTY_CALLBACK, impl.purchaseProduct(gems(), heard.success(), nullptr, id, nullptr));
  // A product the store does not sell: the general callback hears the failure.
  vnt::Catalog::Product const shield = paymenttest::productOf(paymenttest::STORE_PRODUCTS, "shield");
  // A status and an error callback are passed, yet neither hears this failure. The purchase is
  // refused before it enters the queue, so only the callback given to initialise is told.
  EXPECT_EQ(Payment::ERROR_PRODUCT_NOT_FOUND,
            impl.purchaseProduct(shield, heard.success(), heard.error(), id, heard.status()));
  EXPECT_EQ("untouched", id);
  ASSERT_TRUE(heard.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"general:PURCHASE_FAILED"}, heard.events);
  EXPECT_TRUE(impl.getQueue()->getTransactions().empty());

  // A disabled store.
  Payment::Impl disabled(paymenttest::STORE_PRODUCTS, "Simulator");
  // The provider is replaced before the service is initialised, so the initialisation already runs
  // with the disabled store.
  disabled.replaceProvider([](vnt::Catalog& catalog) { return new ScriptedSimulator(catalog, false, 0); });
  initialize(disabled, heard);
  EXPECT_EQ(Payment::ERROR_PROVIDER_DISABLED,
            disabled.purchaseProduct(gems(), heard.success(), heard.error(), id, nullptr));
  EXPECT_TRUE(disabled.getQueue()->getTransactions().empty());
  settle();
  // Unlike the unknown product, a disabled store causes no event at all. The return value is the
  // only answer.
  EXPECT_TRUE(heard.events.empty());
  EXPECT_TRUE(m_alerts.questions().empty());
}

TEST_F(PurchaseTest, AnswersReachThePurchasesOwnCallbacks) {
  struct Case {
    char const* answer;
    bool ownStatus;  // with a status callback of its own
    // The status event comes first, then success or error. A purchase without a status callback
    // has its status sent to the general one, but success still goes to its own callback. In the
    // cancelled case, 2 is the number passed to the error callback.
    std::vector<std::string> heard;
  } const cases[] = {
      {"Ok", true, {"status:PURCHASE_SUCCEEDED", "success:PURCHASE_SUCCEEDED"}},
      {"Ok", false, {"general:PURCHASE_SUCCEEDED", "success:PURCHASE_SUCCEEDED"}},
      {"Cancel", true, {"status:PURCHASE_CANCELED", "error:2:PURCHASE_CANCELED"}},
  };
  Heard heard;
  // One service handles all the cases in turn, so anything left over from one purchase would show
  // in the events of the next.
  std::unique_ptr<Payment::Impl> payment = cloudPayment<Payment::Impl>(heard);
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.ownStatus ? " own status" : " general status"));
    heard.events.clear();
    heard.voucherIds.clear();
    m_alerts.answerNext(c.answer);
    std::string id;
    ASSERT_EQ(0, payment->purchaseProduct(gems(), heard.success(), heard.error(), id,
                                          c.ownStatus ? heard.status() : nullptr));
    ASSERT_TRUE(heard.waitFor(2));
    settle();
    EXPECT_EQ(c.heard, heard.events);
    // The callbacks are dropped once the purchase has its final outcome, whether bought or
    // cancelled.
    EXPECT_FALSE(payment->hasPurchaseCallbacks(id));
    if (std::string(c.answer) == "Ok") {
      ASSERT_EQ(1u, heard.voucherIds.size());
      EXPECT_FALSE(heard.voucherIds[0].empty());
    }
  }
}

TEST_F(PurchaseTest, BrokerDownThenBackKeepsThePurchasesOwnCallbacks) {
  Heard heard;
  std::unique_ptr<Payment::Impl> payment = cloudPayment<Payment::Impl>(heard);
  // The fault hits one request and answers before the broker's own handler runs, so the broker
  // knows nothing of the purchase and the retry is the first one it processes.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").fail(500).beforeRoute());
  m_alerts.answerNext("Ok");
  std::string id;
  ASSERT_EQ(0, payment->purchaseProduct(gems(), heard.success(), heard.error(), id, heard.status()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ("status:PURCHASE_WAITING", heard.events[0]);
  // Waiting is not a final outcome, so the purchase's callbacks must still be kept here. Without
  // them the later success would have nowhere of its own to go.
  EXPECT_TRUE(payment->hasPurchaseCallbacks(id));
  // The retry is timed by the fake clock and would not become due through pumping alone.
  advance(5.5);
  ASSERT_TRUE(heard.waitFor(3));
  settle();
  EXPECT_EQ((std::vector<std::string>{"status:PURCHASE_WAITING", "status:PURCHASE_SUCCEEDED",
                                      "success:PURCHASE_SUCCEEDED"}),
            heard.events);
  // The id appears twice because the status callback ran twice, for waiting and for succeeded.
  // Both must name the same purchase.
  EXPECT_EQ(std::vector<std::string>(2, id), heard.transactionIds);
  EXPECT_FALSE(payment->hasPurchaseCallbacks(id));
}

TEST_F(PurchaseTest, UsedUpLimitGoesToTheFailureCallbackOfInitialize) {
  // A single purchase uses up the whole limit: 1.99 minus 1.99 leaves the 0 that is checked at the
  // end. The purchase itself still succeeds.
  testcloud::paymentBroker(m_cloud).setLimit(m_account, 1.99);  // the price of gems
  Heard general;
  std::unique_ptr<Payment> payment = cloudPayment(general);
  // Two separate recorders show who hears what: the notice about the limit goes to the failure
  // callback of initialise and not to the purchase's own error callback. The test does not fix
  // which of the two recorders is served first.
  Heard own;
  m_alerts.answerNext("Ok");
  ASSERT_EQ(0, payment->purchaseProduct(gems(), own.success(), own.error(), own.status()));
  ASSERT_TRUE(general.waitFor(1));
  ASSERT_TRUE(own.waitFor(2));
  settle();
  EXPECT_EQ(std::vector<std::string>{"-3:User purchase limit exceeded"}, general.events);
  EXPECT_EQ((std::vector<std::string>{"status:PURCHASE_SUCCEEDED", "success:PURCHASE_SUCCEEDED"}), own.events);
  EXPECT_EQ(0.0f, payment->getPurchaseLimit());
}

TEST_F(PurchaseTest, FiveArgumentFormGivesTheTransactionId) {
  Heard heard;
  std::unique_ptr<Payment> payment = cloudPayment(heard);
  m_alerts.answerNext("Ok");
  std::string id;
  ASSERT_EQ(0, payment->purchaseProduct(gems(), heard.success(), heard.error(), id, heard.status()));
  // Checked before anything is pumped, so the id has to be set by the time purchaseProduct
  // returns. The callback must later name the same one.
  EXPECT_FALSE(id.empty());
  ASSERT_TRUE(heard.waitFor(2));
  EXPECT_EQ(std::vector<std::string>{id}, heard.transactionIds);
}

TEST_F(PurchaseTest, InterruptedVerificationClosesThroughTheGeneralCallbackOfTheNextService) {
  // With always the fault stays until clearFaults, so no attempt made by the first service can get
  // through and the purchase is certain to be left open.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").fail(500).beforeRoute().always());
  Heard first;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(purchaseLeftWaiting(first, id));
  m_cloud.clearFaults();
  Heard second;
  // The new service shares only the identity and the registry file with the old one. It never
  // received the purchase's own callbacks, so the general one has to report the outcome.
  std::unique_ptr<Payment> payment(new Payment(m_identity.get(), "com.game", "Simulator", true));
  ASSERT_EQ(0, payment->initialize(second.ok(), second.failed(), second.general()));
  ASSERT_TRUE(second.waitFor(2));
  settle();
  // The first service is gone, so its callbacks must not have heard anything beyond the waiting
  // status.
  EXPECT_EQ(1u, first.events.size());
  ASSERT_EQ(2u, second.events.size());
  // The order matters here: the left-over purchase is finished before the initialisation reports
  // its success.
  EXPECT_EQ("general:PURCHASE_SUCCEEDED", second.events[0]);
  EXPECT_EQ(id, second.transactionIds[0]);
  EXPECT_EQ("ok:Simulator", second.events[1]);
}

TEST_F(PurchaseTest, SecondInitializeLeavesAPurchaseUnderVerificationAlone) {
  Heard general;
  std::unique_ptr<Payment::Impl> payment = cloudPayment<Payment::Impl>(general);
  // The server holds its verdict while the game initialises again.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").delay(std::chrono::milliseconds(800)));
  Heard own;
  m_alerts.answerNext("Ok");
  std::string id;
  ASSERT_EQ(0, payment->purchaseProduct(gems(), own.success(), own.error(), id, own.status()));
  // Waits until the request has been sent, so that the second initialisation really falls within
  // the server's delay and not before the verification.
  ASSERT_TRUE(pumpUntil([this] { return m_cloud.requestsTo("POST", BROKER + "purchase").size() == 1; }));
  ASSERT_EQ(0, payment->initialize(general.ok(), general.failed(), general.general()));
  ASSERT_TRUE(general.waitFor(1));
  ASSERT_TRUE(own.waitFor(2));
  settle();
  // The general callback hears nothing of the purchase. Had the second initialisation taken it
  // over as an interrupted one, its success would be reported here instead of to its own
  // callbacks.
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, general.events);
  EXPECT_EQ((std::vector<std::string>{"status:PURCHASE_SUCCEEDED", "success:PURCHASE_SUCCEEDED"}), own.events);
  // One request and one voucher show that the second initialisation did not send the verification
  // again.
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", BROKER + "purchase").size());
  EXPECT_EQ(1u, testcloud::paymentBroker(m_cloud).allVouchers().size());
  EXPECT_FALSE(payment->hasPurchaseCallbacks(id));
}

TEST_F(PurchaseTest, VerificationSentAgainAfterALostAnswerGetsTheFirstVoucher) {
  // The server verifies the receipt and issues the voucher; its answer never arrives.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").damage(testcloud::Fault::DROP));
  Heard first;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(purchaseLeftWaiting(first, id));
  std::vector<testcloud::PaymentBrokerState::Voucher> issued = testcloud::paymentBroker(m_cloud).allVouchers();
  ASSERT_EQ(1u, issued.size());
  // The next start sends the same verification again.
  Heard second;
  std::unique_ptr<Payment> payment;
  ASSERT_NO_FATAL_FAILURE(startFinishing(second, id, payment));
  // Two requests but one voucher: the broker recognises the repeated verification and does not
  // credit the purchase twice.
  EXPECT_EQ(2u, m_cloud.requestsTo("POST", BROKER + "purchase").size());
  EXPECT_EQ(1u, testcloud::paymentBroker(m_cloud).allVouchers().size());
  // Fetching the wallet adds the third event, after which its vouchers can be compared with what
  // the broker issued first.
  ASSERT_EQ(0, payment->fetchWallet(second.ok(), second.failed()));
  ASSERT_TRUE(second.waitFor(3));
  std::vector<vnt::Wallet::Voucher> const vouchers = payment->getVouchers();
  ASSERT_EQ(1u, vouchers.size());
  EXPECT_EQ(issued[0].id, vouchers[0].getId());
}

// Each purchase receipt the broker issued, as "<account>:<status>".
std::vector<std::string> receiptsByAccount(testcloud::TestCloud& cloud) {
  std::vector<std::string> rows;
  for (auto const& receipt : testcloud::paymentBroker(cloud).allReceipts())
    rows.push_back(receipt.account + ":" + receipt.status);
  return rows;
}

// The ids of the purchases in the recovery record.
std::vector<std::string> savedPurchases() {
  util::RegistryAccessor accessor;
  // This reference comes from the accessor, which therefore has to stay in scope while the record
  // is read.
  util::JSON const& registry = accessor.registry();
  std::vector<std::string> ids;
  // Either level may be absent when nothing has been saved. Both are tested before they are read,
  // and an absent record gives the same empty list as one without purchases.
  if (!registry.hasObject("com.velko.payment") || !registry.get("com.velko.payment").hasObject("recovery")) return ids;
  for (auto const& entry : registry.get("com.velko.payment").get("recovery").getObject("transactions"))
    ids.push_back(entry.first);
  return ids;
}

TEST_F(PurchaseTest, InterruptedPurchaseIsVerifiedOnlyUnderTheAccountThatBoughtIt) {
  std::string const buyer = m_account;
  // Has to be read while the buyer is still signed in. It is the only way back to this account
  // after the switch.
  std::string const buyerToken = testsupport::storedRefreshToken();
  // A buys; the store has charged, the verification does not get through, the
  // service goes: the purchase waits in the record.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").fail(500).beforeRoute().always());
  Heard first;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(purchaseLeftWaiting(first, id));
  m_cloud.clearFaults();

  // B's start leaves A's purchase alone: nothing verified under B's token.
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, ""));
  std::string const other = m_identity->getUserProfile().getAccountId();
  // Without a different account the rest would prove nothing, so the test stops here if the
  // sign-in gave the same one again.
  ASSERT_NE(buyer, other);
  {
    // The block ends the second account's service before the buyer signs in again, so that it
    // cannot be the one that finishes the purchase.
    Heard second;
    std::unique_ptr<Payment> payment = cloudPayment(second);
    settle();
    // The fault has been cleared by now, so a verification sent under the wrong account would go
    // through. No event, no receipt and an unchanged record together show that none was sent.
    EXPECT_TRUE(second.events.empty());
  }
  EXPECT_TRUE(receiptsByAccount(m_cloud).empty());
  EXPECT_EQ(std::vector<std::string>{id}, savedPurchases());

  // A's next start verifies it: the voucher is A's.
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, buyerToken));
  ASSERT_EQ(buyer, m_identity->getUserProfile().getAccountId());
  Heard third;
  std::unique_ptr<Payment> payment;
  ASSERT_NO_FATAL_FAILURE(startFinishing(third, id, payment));
  // A single row with the buyer's account: the purchase was verified once, and under the right
  // one.
  EXPECT_EQ(std::vector<std::string>{buyer + ":Purchased"}, receiptsByAccount(m_cloud));
  std::vector<testcloud::PaymentBrokerState::Voucher> const vouchers = testcloud::paymentBroker(m_cloud).allVouchers();
  ASSERT_EQ(1u, vouchers.size());
  EXPECT_EQ(buyer, vouchers[0].account);
}

TEST_F(PurchaseTest, PurchaseWaitingForItsVerdictWaitsForItsAccountAcrossASwitch) {
  std::string const buyer = m_account;
  std::string const buyerToken = testsupport::storedRefreshToken();
  Heard general;
  // This service stays alive through both account switches, so here the retry has to respect the
  // account, not the recovery at a new start.
  std::unique_ptr<Payment> payment = cloudPayment(general);
  // The verification meets a server error; its retry comes after B has signed in.
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").fail(500).beforeRoute());
  Heard own;
  m_alerts.answerNext("Ok");
  std::string id;
  ASSERT_EQ(0, payment->purchaseProduct(gems(), own.success(), own.error(), id, own.status()));
  ASSERT_TRUE(own.waitFor(1));
  EXPECT_EQ("status:PURCHASE_WAITING", own.events[0]);
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, ""));
  ASSERT_NE(buyer, m_identity->getUserProfile().getAccountId());
  testsupport::LogCapture log;
  advance(5.5);
  // The retry is due: it is held back before it leaves, or (the fault) sent.
  ASSERT_TRUE(pumpUntil([this, &log] {
    return !log.startingWith("payment broker request failed: 'the purchase's account is not signed in'").empty() ||
           m_cloud.requestsTo("POST", BROKER + "purchase").size() > 1;
  }));
  settle();
  // The one request is the first attempt, which met the fault. The held-back retry neither reaches
  // the server nor tells the purchase's callbacks anything.
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", BROKER + "purchase").size());
  EXPECT_EQ(1u, own.events.size());
  EXPECT_TRUE(receiptsByAccount(m_cloud).empty());

  // A back: the next retry is verified under A, the purchase's own callbacks hear it.
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, buyerToken));
  ASSERT_EQ(buyer, m_identity->getUserProfile().getAccountId());
  // Being held back does not use up the retry: another one falls due in this time and goes out,
  // since the buyer is signed in again.
  advance(5.5);
  // Three events in total: the waiting status from before the switch and the two that belong to
  // the success.
  ASSERT_TRUE(own.waitFor(3));
  settle();
  EXPECT_EQ((std::vector<std::string>{"status:PURCHASE_WAITING", "status:PURCHASE_SUCCEEDED",
                                      "success:PURCHASE_SUCCEEDED"}),
            own.events);
  EXPECT_EQ(std::vector<std::string>{buyer + ":Purchased"}, receiptsByAccount(m_cloud));
  ASSERT_EQ(1u, testcloud::paymentBroker(m_cloud).allVouchers().size());
  EXPECT_EQ(buyer, testcloud::paymentBroker(m_cloud).allVouchers()[0].account);
}

TEST_F(PurchaseTest, RestoreMisuse) {
  Heard heard;
  Payment::Impl impl(paymenttest::STORE_PRODUCTS, "Simulator");
  EXPECT_EQ(Payment::ERROR_NOT_READY, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
  initialize(impl, heard);
  // A restore running: its question stays open.
  m_alerts.holdAnswers(true);
  // This restore remains open until its question is answered. Meanwhile both another restore and a
  // new initialisation are refused as busy.
  ASSERT_EQ(0, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
  EXPECT_EQ(Payment::ERROR_BUSY, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
  EXPECT_EQ(Payment::ERROR_BUSY, impl.initialize(heard.ok(), heard.failed(), heard.general()));
  // The question appears in a later pass, so it has to be waited for before it can be answered by
  // its index.
  ASSERT_TRUE(m_alerts.waitForQuestions(1));
  m_alerts.answer(0, "Ok");
  ASSERT_TRUE(heard.waitFor(1));
  // One event only: the refused calls were given callbacks too, but must not have used them.
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
  // A new initialisation clears the initialised flag: no restore until it ends.
  ASSERT_EQ(0, impl.initialize(heard.ok(), heard.failed(), heard.general()));
  EXPECT_EQ(Payment::ERROR_NOT_READY, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
  // The second event is the success of the initialisation. Waiting for it lets that finish before
  // impl goes out of scope.
  ASSERT_TRUE(heard.waitFor(2));
}

TEST_F(PurchaseTest, SimulatorRestoreAnswers) {
  struct Case {
    char const* name;
    char const* answer;
    bool cloud;
    std::string heard;
  } const cases[] = {
      // The constructor's provider name ("" picks the default store).
      {"local ok", "Ok", false, "ok:"},
      {"local cancel", "Cancel", false, "-15:Failed to restore purchases from provider."},
      // The wallet's provider name, after the wallet has been fetched again.
      {"cloud ok", "Ok", true, "ok:Simulator"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Heard heard;
    std::unique_ptr<Payment> payment;
    if (c.cloud) {
      payment = cloudPayment(heard);
    } else {
      // Local mode with an empty provider name. The restore reports the name as it was given, so
      // "ok:" with nothing after it is expected, although the default store answered.
      payment.reset(new Payment(paymenttest::STORE_PRODUCTS, ""));
      ASSERT_EQ(0, payment->initialize(heard.ok(), heard.failed(), heard.general()));
      ASSERT_TRUE(heard.waitFor(1));
      heard.events.clear();
    }
    // Starting the service may already have fetched the wallet, so only the difference counts: one
    // more fetch for a restore in cloud mode and none in local mode.
    size_t const walletFetches = m_cloud.requestsTo("GET", "/wallet/3.0/state").size();
    m_alerts.answerNext(c.answer);
    ASSERT_EQ(0, payment->restorePurchases(heard.ok(), heard.failed(), heard.general()));
    ASSERT_TRUE(heard.waitFor(1));
    settle();
    EXPECT_EQ(std::vector<std::string>{c.heard}, heard.events);
    EXPECT_EQ(walletFetches + (c.cloud ? 1 : 0), m_cloud.requestsTo("GET", "/wallet/3.0/state").size());
    // Done: another may start (its question answered before the next case's).
    size_t const asked = m_alerts.questions().size();
    m_alerts.answerNext("Ok");
    // A restore accepts missing callbacks. The 0 also shows that the previous restore is over,
    // whether it succeeded or failed, since a running one would give ERROR_BUSY.
    EXPECT_EQ(0, payment->restorePurchases(nullptr, nullptr, nullptr));
    ASSERT_TRUE(m_alerts.waitForQuestions(asked + 1));
  }
}

TEST_F(PurchaseTest, RestoreCompletesWhenProviderAndQueueAgree) {
  using vnt::payment::Purchase;
  // The id goes in unchanged as the fifth argument and with "tx-" before it as the third: "a"
  // comes with "tx-a". The provider's list below holds the plain ids, so matching it against the
  // transaction id would leave the restore open.
  auto const restored = [](char const* purchaseId, Payment::Info::PurchaseStatus status) {
    return Purchase(status, "sword", std::string("tx-") + purchaseId, "", purchaseId, "");
  };
  struct Case {
    char const* name;
    // Calls the service's provider and queue handlers directly, so each case decides the order in
    // which the list and the confirmations arrive.
    std::function<void(Payment::Impl&)> run;
    std::vector<std::string> heard;
  } const cases[] = {
      {"an empty list", [](Payment::Impl& impl) { impl.onProviderRestoreDone({}); }, {"ok:Simulator"}},
      {"confirmations before and after the list",
       [&restored](Payment::Impl& impl) {
         // "a" is confirmed before the list is known and must be remembered. The list then leaves
         // "b" and "c" open. The failure of "b" is passed on but does not close it, "c" closes,
         // and the later RESTORED for "b" completes the restore. SUCCEEDED and RESTORED both count
         // as confirmations.
         impl.onPaymentTransactionUpdated(restored("a", Payment::Info::PURCHASE_SUCCEEDED));
         impl.onProviderRestoreDone({"a", "b", "c"});
         impl.onPaymentTransactionUpdated(restored("b", Payment::Info::PURCHASE_FAILED));  // not counted
         impl.onPaymentTransactionUpdated(restored("c", Payment::Info::PURCHASE_RESTORED));
         impl.onPaymentTransactionUpdated(restored("b", Payment::Info::PURCHASE_RESTORED));
       },
       {"general:PURCHASE_SUCCEEDED", "general:PURCHASE_FAILED", "general:PURCHASE_RESTORED",
        "general:PURCHASE_RESTORED", "ok:Simulator"}},
      {"an id the list lacks never completes it",
       [&restored](Payment::Impl& impl) {
         // "z" is reported to the general callback but is not in the list, so "a" remains open and
         // no success follows.
         impl.onProviderRestoreDone({"a"});
         impl.onPaymentTransactionUpdated(restored("z", Payment::Info::PURCHASE_RESTORED));
       },
       {"general:PURCHASE_RESTORED"}},
      {"the provider failed", [](Payment::Impl& impl) { impl.onProviderRestoreFailed(); },
       {"-15:Failed to restore purchases from provider."}},
  };
  m_alerts.holdAnswers(true);  // the store's own answer never comes
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case, because a case may end with its restore still running.
    Payment::Impl impl(paymenttest::STORE_PRODUCTS, "Simulator");
    Heard init;
    initialize(impl, init);
    // A recorder of its own for the restore, so the expected list holds nothing from the
    // initialisation.
    Heard heard;
    ASSERT_EQ(0, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
    c.run(impl);
    settle();
    EXPECT_EQ(c.heard, heard.events);
    // A restore that has ended has "ok:" or an error as its last event. When the last one starts
    // with "general:", the restore is still waiting and the next call must be refused as busy.
    // Searching backwards from position 0 finds the prefix only at the very start.
    bool const over = heard.events.back().rfind("general:", 0) != 0;
    EXPECT_EQ(over ? 0 : Payment::ERROR_BUSY, impl.restorePurchases(nullptr, nullptr, nullptr));
  }
}

TEST_F(PurchaseTest, RestoreThatCannotStartGivesMinus15AndALaterOneStarts) {
  Payment::Impl impl(paymenttest::STORE_PRODUCTS, "Simulator");
  // The 1 makes the first restore throw and lets the second through.
  impl.replaceProvider([](vnt::Catalog& catalog) { return new ScriptedSimulator(catalog, true, 1); });
  Heard heard;
  initialize(impl, heard);
  // The exception from the store does not reach the caller. It becomes the return value, and no
  // callback is used to report it.
  EXPECT_EQ(Payment::ERROR_RESTORE, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
  settle();
  EXPECT_TRUE(heard.events.empty());
  m_alerts.answerNext("Ok");
  // The failed start must not leave the service marked as restoring, or this call would return
  // ERROR_BUSY.
  ASSERT_EQ(0, impl.restorePurchases(heard.ok(), heard.failed(), heard.general()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
}

}  // namespace
