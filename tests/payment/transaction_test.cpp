// The payment transaction: its fields and saved form, its timer on the update
// clock the tests drive, its restarts and the statuses it reports on each road.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "payment/PaymentTransaction.h"
#include "support/FakeClock.h"
#include "util/JSON.h"
#include "vnt/payment/Purchase.h"

namespace {

using vnt::Payment;
using vnt::payment::PaymentTransaction;
using Calls = std::vector<std::string>;

// Returns the parsed value itself, so a form written as text can be passed straight into a
// constructor call.
util::JSON parse(std::string const& text) {
  util::JSON json;
  json.parse(text);
  return json;
}

// Only three of the product's six saved keys are given here. The other three come back in
// GEMS_FORM as null or an empty string.
vnt::Catalog::Product gems() {
  return vnt::Catalog::Product(parse(R"({"productId":"gems","providerProductId":"p.gems","productType":"CURRENCY"})"));
}

// The saved form of gems(), compared as text, so key order and the choice between null and "" both
// count. savedForm also splices it in as input, so one string checks writing and reading.
std::string const GEMS_FORM =
    R"({"clientData":null,"productId":"gems","productToken":"","productType":"CURRENCY","providerData":null,"providerProductId":"p.gems"})";

// Puts all callbacks into one list, so a test can compare their order as well as their number. It
// answers nothing back: the tests play the server and the store by calling the transaction
// themselves.
class RecordingListener : public vnt::payment::PaymentTransactionListener {
 public:
  // The form is taken inside the callback, so toJSON has to work while the transaction is still
  // handling the event that asked for the save.
  void saveTransaction(PaymentTransaction& t) override {
    calls.push_back("save");
    saved = t.toJSON().toString();
  }
  void finishTransaction(PaymentTransaction&) override { calls.push_back("finish"); }
  void setToPurchased(PaymentTransaction&) override { calls.push_back("purchased"); }
  void setToPending(PaymentTransaction&) override { calls.push_back("pending"); }
  void setToConfirmed(PaymentTransaction&) override { calls.push_back("confirmed"); }
  // Reads the status from the transaction at the moment of the report. A status stored after the
  // callback would therefore show up here as the old one.
  void reportStatus(PaymentTransaction& t) override {
    calls.push_back("report");
    reports.push_back(vnt::payment::Purchase::statusToString(t.getPurchaseStatus()));
  }

  Calls calls;
  Calls reports;
  std::string saved;
};

size_t count(Calls const& calls, std::string const& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// A fresh transaction already counts as failed (status 1) in state 0, and building it calls no
// listener. The saved text has its keys in alphabetical order and holds no voucher id.
TEST(PaymentTransaction, NewTransaction) {
  RecordingListener listener;
  PaymentTransaction const a(listener, "Simulator", gems());
  PaymentTransaction const b(listener, "Simulator", gems());
  EXPECT_TRUE(std::regex_match(a.getId(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_NE(a.getId(), b.getId());
  EXPECT_EQ(Payment::Info::PURCHASE_FAILED, a.getPurchaseStatus());
  EXPECT_EQ(0, a.getState());
  // The joined string is empty only if all three ids are empty, so one comparison covers them.
  EXPECT_EQ("", a.getVoucherId() + a.getReceiptId() + a.getPurchaseId());
  EXPECT_EQ(R"({"fsm":{"name":"Transaction::Purchasing","state":0},"id":")" + a.getId() + R"(","product":)" +
                GEMS_FORM + R"(,"provider":"Simulator","purchaseId":"","receipt":{"data":null,"id":""},)"
                R"("receiptId":"","status":1})",
            a.toJSON().toString());
  EXPECT_TRUE(listener.calls.empty());
}

// A saved form in state `state` with the receipt member given as text.
std::string savedForm(int state, std::string const& receipt, int status = 0) {
  // The keys stand in another order than toJSON writes them, and "id" and the state's name hold
  // values that must not be used. The two receipt ids differ, "r-outer" here and the one in the
  // receipt argument, so a test can tell which was read.
  return R"({"id":"ignored","provider":"Simulator","product":)" + GEMS_FORM +
         R"(,"receiptId":"r-outer","status":)" + std::to_string(status) +
         R"(,"purchaseId":"store-1","fsm":{"state":)" + std::to_string(state) +
         R"(,"name":"not read"},"receipt":)" + receipt + "}";
}

// The id comes from the constructor's argument, not from the form. A voucher id is not part of the
// form, so it reads back empty. States 0 to 6 are the whole valid range; 7 is refused in the next
// test.
TEST(PaymentTransaction, ReadsBackEveryStateAndReceiptForm) {
  RecordingListener listener;
  for (int state = 0; state <= 6; ++state) {
    SCOPED_TRACE(state);
    PaymentTransaction const t(listener, "saved-id", parse(savedForm(state, R"({"id":"r-inner","data":{"a":"1","b":"2"}})", 6)));
    EXPECT_EQ("saved-id", t.getId());
    EXPECT_EQ("Simulator", t.getProviderName());
    EXPECT_EQ(GEMS_FORM, t.getProduct().toJSON().toString());
    EXPECT_EQ("r-inner", t.getReceiptId());  // "receipt"."id" wins
    EXPECT_EQ(Payment::Info::PURCHASE_WAITING, t.getPurchaseStatus());
    EXPECT_EQ("store-1", t.getPurchaseId());
    EXPECT_EQ((PaymentTransaction::ReceiptData{{"a", "1"}, {"b", "2"}}), t.getReceiptData());
    EXPECT_EQ(state, t.getState());
    EXPECT_EQ("", t.getVoucherId());
    // Its own form reads back to the same form.
    PaymentTransaction const again(listener, "saved-id", t.toJSON());
    // Compares the second generation with the first, which would show a member that is read but
    // not written, or written in a form the reader changes.
    EXPECT_EQ(t.toJSON().toString(), again.toJSON().toString());
  }
  EXPECT_TRUE(listener.calls.empty());

  // Each row gives the receipt member, the id expected from it and the number of data entries. An
  // empty string id is still a string, so the third row yields "" and not "r-outer", while the
  // number 7 in the second row falls back to "r-outer".
  struct Receipt {
    char const* receipt;
    char const* receiptId;
    size_t entries;
  } const receipts[] = {
      {R"({"data":null})", "r-outer", 0},
      {R"({"id":7,"data":"text"})", "r-outer", 0},  // tolerated: no string id, data no object
      {R"({"id":"","data":{"k":"v"}})", "", 1},
  };
  for (Receipt const& r : receipts) {
    SCOPED_TRACE(r.receipt);
    PaymentTransaction const t(listener, "id", parse(savedForm(5, r.receipt)));
    EXPECT_EQ(r.receiptId, t.getReceiptId());
    EXPECT_EQ(r.entries, t.getReceiptData().size());
  }
}

// Each form has one defect, except the last, which lacks nearly everything. The constructor must
// throw the matching exception and must not have called the listener by then.
TEST(PaymentTransaction, RefusesBrokenSavedForms) {
  RecordingListener listener;
  // Written as try and catch because the message is checked too: it has to name the missing key in
  // quotes.
  try {
    std::string form = savedForm(5, "{}");
    // Cuts the form at the receipt member and closes the brace again, so it stays valid JSON with
    // just that key gone. The quote before the colon in the search text keeps it from matching
    // "receiptId".
    form = form.substr(0, form.find(R"(,"receipt":)")) + "}";
    PaymentTransaction(listener, "id", parse(form));
    ADD_FAILURE() << "no exception";
  } catch (util::JSON::KeyNotFound const& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("\"receipt\""));
  }
  EXPECT_THROW(PaymentTransaction(listener, "id", parse(savedForm(7, R"({"data":null})"))),
               statemap::IndexOutOfBoundsException);
  // Numbers whose low 32 bits would read as a valid state (5) or status (0).
  std::string const largeState = savedForm(5, R"({"data":null})");
  std::string const largeStatus = savedForm(5, R"({"data":null})", 1);
  // 4294967301 is 2^32 + 5, so cutting it to 32 bits would give state 5. The 9 is the length of
  // the text "state":5 with its quotes, which the larger number replaces.
  EXPECT_THROW(PaymentTransaction(listener, "id", parse(largeState.substr(0, largeState.find(R"("state":5)")) +
                                                        R"("state":4294967301)" +
                                                        largeState.substr(largeState.find(R"("state":5)") + 9))),
               std::out_of_range);
  // The same for the status: 4294967296 is 2^32, whose low 32 bits are 0. The form starts from
  // status 1, and the replaced text is 10 characters long.
  EXPECT_THROW(PaymentTransaction(listener, "id", parse(largeStatus.substr(0, largeStatus.find(R"("status":1)")) +
                                                        R"("status":4294967296)" +
                                                        largeStatus.substr(largeStatus.find(R"("status":1)") + 10))),
               std::out_of_range);
  // The data key must be present even though null is accepted as its value. Inside a data object
  // each value must be a string: the number 1 is refused, not skipped.
  EXPECT_THROW(PaymentTransaction(listener, "id", parse(savedForm(5, R"({"id":"x"})"))), util::JSON::KeyNotFound);
  EXPECT_THROW(PaymentTransaction(listener, "id", parse(savedForm(5, R"({"data":{"k":1}})"))), util::JSON::BadType);
  EXPECT_THROW(PaymentTransaction(listener, "id", parse(R"({"provider":"Simulator"})")), util::JSON::KeyNotFound);
  EXPECT_TRUE(listener.calls.empty());
}

// A transaction on the update clock the test drives.
class TimedTransactionTest : public ::testing::Test {
 protected:
  // `seconds` of update time in frames of 100 ms.
  void run(double seconds) {
    // Adding 0.5 before the cast rounds to the nearest frame, so a product that lands just below a
    // whole number loses no frame. For example, 5.8 seconds gives 58 frames and 0.4 gives 4.
    for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) m_clock.frame(100);
  }

  // Declared first, so the clock exists before the transaction and outlives it. The listener
  // likewise has to outlive the transaction, which is built with a reference to it.
  testsupport::FakeClock m_clock;
  RecordingListener m_listener;
  PaymentTransaction m_transaction{m_listener, "Simulator", gems()};
};

// The two runs bracket the limit: 58 frames reach 5.8 s with nothing sent, and 4 more reach 6.2 s.
// The last ten seconds show that the timer fires once and does not repeat.
TEST_F(TimedTransactionTest, DismissedDialogTurnsPendingAfterSixSeconds) {
  m_transaction.uiDismissed();
  run(5.8);
  EXPECT_EQ(0, m_transaction.getState());
  run(0.4);
  EXPECT_EQ(1, m_transaction.getState());
  EXPECT_EQ((Calls{"save", "pending"}), m_listener.calls);
  run(10);
  EXPECT_EQ((Calls{"save", "pending"}), m_listener.calls);
}

// The result arrives at 3 s and moves the transaction to state 5. The run then goes on to 13 s,
// well past the 6 s mark, and no "pending" call may appear.
TEST_F(TimedTransactionTest, StoreResultWithinSixSecondsCancelsTheWait) {
  m_transaction.uiDismissed();
  run(3);
  m_transaction.confirm(Payment::Info::PURCHASE_SUCCEEDED, "", {{"productId", "p.gems"}});
  run(10);
  EXPECT_EQ(5, m_transaction.getState());
  EXPECT_EQ((Calls{"save", "purchased"}), m_listener.calls);
}

// The dialog's wait starts at 0 s and would end at 6 s; the retry is armed at 2 s and is due at 7
// s. The checks at 6.5 s and 7.5 s lie on either side of the retry, so the two timers cannot be
// mistaken for each other.
TEST_F(TimedTransactionTest, ConnectionErrorRetriesAfterFiveSecondsOfItsOwn) {
  m_transaction.uiDismissed();
  m_transaction.confirm(Payment::Info::PURCHASE_SUCCEEDED, "", {{"productId", "p.gems"}});
  run(2);
  m_transaction.connectionError();
  EXPECT_EQ((Calls{"PURCHASE_WAITING"}), m_listener.reports);
  run(4.5);  // 6.5 s: the dialog's old 6-second call must not ask again
  EXPECT_EQ(1u, count(m_listener.calls, "purchased"));
  run(1);  // 7.5 s
  EXPECT_EQ(2u, count(m_listener.calls, "purchased"));
  EXPECT_EQ(5, m_transaction.getState());
}

// The first error arms the retry for 5 s, the second at 3 s moves it to 8 s. At 7 s the single
// "purchased" is still the one from confirm. The waiting status is reported for the first error
// and not again for the second.
TEST_F(TimedTransactionTest, SecondConnectionErrorOnlyRearmsTheTimer) {
  m_transaction.confirm(Payment::Info::PURCHASE_SUCCEEDED, "", {});
  m_transaction.connectionError();
  run(3);
  m_transaction.connectionError();
  run(4);  // 7 s: the first arming's call reaches nobody
  EXPECT_EQ(1u, count(m_listener.calls, "purchased"));
  run(1.5);  // 8.5 s
  EXPECT_EQ(2u, count(m_listener.calls, "purchased"));
  EXPECT_EQ((Calls{"PURCHASE_WAITING"}), m_listener.reports);
  EXPECT_EQ(Payment::Info::PURCHASE_WAITING, m_transaction.getPurchaseStatus());
}

// The transaction lives on the heap so that it can go before the clock and the listener. Running
// to 7 s passes the moment its 6 second call was due, and that call must not touch the destroyed
// object.
TEST_F(TimedTransactionTest, DestroyedWithItsTimerQueued) {
  std::unique_ptr<PaymentTransaction> transaction(new PaymentTransaction(m_listener, "Simulator", gems()));
  transaction->uiDismissed();
  transaction.reset();
  run(7);
  EXPECT_TRUE(m_listener.calls.empty());
}

// Both tables are indexed by the saved state. State 0 is the one that moves on, to 1; the others
// stay where they were and at most repeat their calls.
TEST(PaymentTransaction, RestartRepeatsTheServerStepOfTheSavedState) {
  Calls const expected[] = {
      {"save", "pending"},    // Purchasing moves to Pending
      {"save", "pending"},    // Pending
      {},                     // PendingAccepted waits for the store
      {"pending", "save"},    // WaitingAccept asks again
      {"save", "confirmed"},  // ClosingPending
      {"save", "purchased"},  // Confirming
      {},                     // Closed
  };
  int const next[] = {1, 1, 2, 3, 4, 5, 6};
  for (int state = 0; state <= 6; ++state) {
    SCOPED_TRACE(state);
    RecordingListener listener;
    PaymentTransaction t(listener, "id", parse(savedForm(state, R"({"data":null})")));
    t.restart();
    EXPECT_EQ(expected[state], listener.calls);
    EXPECT_EQ(next[state], t.getState());
  }
}

// The pending road: the store's dialog went away, the purchase went pending, and
// the server and the store answer in some order. Each road reports one final
// status, after the server's verdict when it is a success.
TEST(PaymentTransaction, PendingRoadsReportOneFinalStatus) {
  // CLOSE_OK and CLOSE_FAILED stand for the server's verdict, ACCEPT for its agreement to the
  // pending purchase, and CONFIRM and FAIL for the store's answer.
  enum Step { ACCEPT, CONFIRM, FAIL, CLOSE_OK, CLOSE_FAILED, CONNECTION_ERROR };
  struct Road {
    char const* name;
    std::vector<Step> steps;
    Calls reports;
  } const roads[] = {
      {"accepted, then bought", {ACCEPT, CONFIRM, CLOSE_OK}, {"PURCHASE_PENDING", "PURCHASE_SUCCEEDED"}},
      {"accepted, then cancelled", {ACCEPT, FAIL, CLOSE_OK}, {"PURCHASE_PENDING", "PURCHASE_CANCELED"}},
      {"bought, then accepted", {CONFIRM, ACCEPT, CLOSE_OK}, {"PURCHASE_WAITING", "PURCHASE_SUCCEEDED"}},
      {"cancelled, then accepted", {FAIL, ACCEPT, CLOSE_OK}, {"PURCHASE_CANCELED"}},
      {"bought, pending refused", {CONFIRM, CLOSE_FAILED}, {"PURCHASE_WAITING", "PURCHASE_FAILED"}},
      {"cancelled, pending refused", {FAIL, CLOSE_FAILED}, {"PURCHASE_CANCELED"}},
      {"pending refused", {CLOSE_FAILED}, {"PURCHASE_FAILED"}},
      {"server away twice, accepted, bought",
       {CONNECTION_ERROR, CONNECTION_ERROR, ACCEPT, CONFIRM, CLOSE_OK},
       {"PURCHASE_WAITING", "PURCHASE_PENDING", "PURCHASE_SUCCEEDED"}},
      {"accepted, bought, server away", {ACCEPT, CONFIRM, CONNECTION_ERROR, CLOSE_OK},
       {"PURCHASE_PENDING", "PURCHASE_SUCCEEDED"}},
  };
  for (Road const& road : roads) {
    SCOPED_TRACE(road.name);
    testsupport::FakeClock clock;
    RecordingListener listener;
    PaymentTransaction t(listener, "Simulator", gems());
    // timeout is called directly in place of running the clock for six seconds. Each road then
    // starts in state 1 with no report made.
    t.uiDismissed();
    t.timeout();
    ASSERT_EQ(1, t.getState());
    for (Step step : road.steps) {
      switch (step) {
        case ACCEPT: t.accept(); break;
        // As the queue does: the store's status is stored before its event.
        case CONFIRM:
          t.setPurchaseStatus(Payment::Info::PURCHASE_SUCCEEDED);
          t.confirm(Payment::Info::PURCHASE_SUCCEEDED, "store-1", {{"productId", "p.gems"}});
          break;
        case FAIL:
          t.setPurchaseStatus(Payment::Info::PURCHASE_CANCELED);
          t.fail(Payment::Info::PURCHASE_CANCELED, "store-1", {});
          break;
        // As the queue closes on an accepted step: a waiting status succeeded.
        case CLOSE_OK:
          // A purchase the store cancelled keeps its status here, so close receives
          // PURCHASE_CANCELED on those roads and the listener must not hear of it a second time.
          if (t.getPurchaseStatus() == Payment::Info::PURCHASE_WAITING)
            t.setPurchaseStatus(Payment::Info::PURCHASE_SUCCEEDED);
          t.close(t.getPurchaseStatus());
          break;
        // The status is passed without being stored first. In "bought, pending refused" the
        // store's success was stored earlier, yet the last report reads PURCHASE_FAILED, so close
        // itself has to take the verdict over.
        case CLOSE_FAILED: t.close(Payment::Info::PURCHASE_FAILED); break;
        case CONNECTION_ERROR: t.connectionError(); break;
      }
    }
    // Whatever the order of the answers, the road ends in the closed state and the transaction is
    // finished exactly once.
    EXPECT_EQ(6, t.getState());
    EXPECT_EQ(road.reports, listener.reports);
    EXPECT_EQ(1u, count(listener.calls, "finish"));
  }
}

// After a restart the flag of a reported failure is gone; WaitingAccept still
// knows it from its saved status, so the close does not report it twice.
TEST(PaymentTransaction, ReadBackWaitingAcceptRemembersAReportedFailure) {
  RecordingListener listener;
  // State 3 with status 2, a cancelled purchase. The second transaction has the same state with
  // status 6, waiting, so the saved status alone makes the difference between silence and a
  // report.
  PaymentTransaction cancelled(listener, "id", parse(savedForm(3, R"({"data":null})", 2)));
  cancelled.close(Payment::Info::PURCHASE_CANCELED);
  EXPECT_TRUE(listener.reports.empty());
  PaymentTransaction waiting(listener, "id", parse(savedForm(3, R"({"data":null})", 6)));
  waiting.close(Payment::Info::PURCHASE_SUCCEEDED);
  EXPECT_EQ((Calls{"PURCHASE_SUCCEEDED"}), listener.reports);
}

}  // namespace
