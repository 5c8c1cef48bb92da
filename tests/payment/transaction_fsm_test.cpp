// The transaction state machine on its own: every state and event, the calls it
// makes on its owner (Entry and Exit included) and the state that follows.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "payment/PaymentTransactionFSM.h"
#include "vnt/payment/Purchase.h"

namespace {

using vnt::Payment;
using vnt::payment::PaymentTransactionFSM;
using vnt::payment::PaymentTransactionState;
using Status = Payment::Info::PurchaseStatus;
using Calls = std::vector<std::string>;

// Records every action as text; a hook may run inside an action.
class RecordingOwner : public vnt::payment::PaymentTransactionActions {
 public:
  void saveTransaction() override { record("saveTransaction"); }
  void finishTransaction() override { record("finishTransaction"); }
  void setToPurchased() override { record("setToPurchased"); }
  void setToPending() override { record("setToPending"); }
  void setToConfirmed() override { record("setToConfirmed"); }
  void reportPurchaseStatus(Status status) override {
    // The flag is set before the call is recorded, so a hook on this report already sees
    // finalStatusReported() as true. Pending and waiting are interim statuses and leave it
    // unchanged; any other status sets it.
    if (status != Payment::Info::PURCHASE_PENDING && status != Payment::Info::PURCHASE_WAITING) m_final = true;
    record("report(" + vnt::payment::Purchase::statusToString(status) + ")");
  }
  void reportConnectionError() override { record("reportConnectionError"); }
  bool finalStatusReported() const override { return m_final; }
  void setPurchaseId(std::string const& purchaseId) override { record("setPurchaseId(" + purchaseId + ")"); }
  void setReceiptData(std::map<std::string, std::string> const& data) override {
    std::string text;
    // Entries are joined without a separator, which stays readable because the receipts here hold
    // one entry or none: "productId=p.gems", or "setReceiptData()" for an empty map.
    for (auto const& entry : data) text += entry.first + "=" + entry.second;
    record("setReceiptData(" + text + ")");
  }
  // The cast drops fractions so that the text is stable: 6.0 becomes "startTimer(6)", but 5.9
  // would read as 5.
  void startTimer(float seconds) override { record("startTimer(" + std::to_string(static_cast<int>(seconds)) + ")"); }
  void clearTimer() override { record("clearTimer"); }

  Calls calls;
  // Answers finalStatusReported(). A test may preset it to pose as a transaction whose outcome was
  // already reported.
  bool m_final = false;
  std::map<std::string, std::function<void()>> hooks;  // by call name

 private:
  void record(std::string const& call) {
    // Recording comes before the hook, so calls caused by the hook land after this one, and a hook
    // that throws still leaves its own call in the list.
    calls.push_back(call);
    // The key is the text before the parenthesis: "setPurchaseId(store-1)" looks up
    // "setPurchaseId". Without a parenthesis, find gives npos and substr keeps the whole text.
    auto const hook = hooks.find(call.substr(0, call.find('(')));
    if (hook != hooks.end()) hook->second();
  }
};

// The values run from 0 without gaps because they index EVENT_NAMES and bound the loop in
// EveryStateAndEvent. A new event needs its name at the same position, a case in send, and a new
// loop end if it comes last.
enum Event { ACCEPT, CLOSE, CONFIRM, CONNECTION_ERROR, FAIL, TIMEOUT, UI_DISMISSED };
char const* const EVENT_NAMES[] = {"Accept", "Close", "Confirm", "ConnectionError", "Fail", "Timeout", "UIDismissed"};

// Close carries PURCHASE_SUCCEEDED, Confirm PURCHASE_SUCCEEDED, Fail PURCHASE_CANCELED.
void send(PaymentTransactionFSM& fsm, Event event) {
  std::map<std::string, std::string> const receipt{{"productId", "p.gems"}};
  switch (event) {
    case ACCEPT: fsm.Accept(); break;
    case CLOSE: fsm.Close(Payment::Info::PURCHASE_SUCCEEDED); break;
    case CONFIRM: fsm.Confirm(Payment::Info::PURCHASE_SUCCEEDED, "store-1", receipt); break;
    case CONNECTION_ERROR: fsm.ConnectionError(); break;
    case FAIL: fsm.Fail(Payment::Info::PURCHASE_CANCELED, "store-1", receipt); break;
    case TIMEOUT: fsm.Timeout(); break;
    case UI_DISMISSED: fsm.UIDismissed(); break;
  }
}

// Expected outcome of one event: the id of the state that follows and the owner's calls in exact
// order. An unchanged id does not say whether Entry ran: in state 1, Timeout repeats
// saveTransaction and setToPending, while ConnectionError stays without them.
struct Cell {
  int next;
  Calls calls;
};

// Every defined cell of the table; all others throw and leave the state.
std::map<std::pair<int, Event>, Cell> const TABLE = {
    {{0, UI_DISMISSED}, {0, {"startTimer(6)"}}},
    {{0, CONFIRM},
     {5, {"clearTimer", "setPurchaseId(store-1)", "setReceiptData(productId=p.gems)", "saveTransaction",
          "setToPurchased"}}},
    {{0, FAIL},
     {6, {"clearTimer", "report(PURCHASE_CANCELED)", "setPurchaseId(store-1)", "setReceiptData(productId=p.gems)",
          "finishTransaction"}}},
    {{0, TIMEOUT}, {1, {"clearTimer", "saveTransaction", "setToPending"}}},

    {{1, ACCEPT}, {2, {"report(PURCHASE_PENDING)", "clearTimer", "saveTransaction"}}},
    {{1, CLOSE}, {6, {"report(PURCHASE_SUCCEEDED)", "finishTransaction"}}},
    // The store's success is not reported before the server's verdict.
    {{1, CONFIRM},
     {3, {"report(PURCHASE_WAITING)", "setPurchaseId(store-1)", "setReceiptData(productId=p.gems)",
          "saveTransaction"}}},
    {{1, FAIL},
     {3, {"report(PURCHASE_CANCELED)", "setPurchaseId(store-1)", "setReceiptData(productId=p.gems)",
          "saveTransaction"}}},
    {{1, CONNECTION_ERROR}, {1, {"startTimer(5)", "reportConnectionError"}}},
    {{1, TIMEOUT}, {1, {"saveTransaction", "setToPending"}}},

    {{2, CONFIRM},
     {4, {"setPurchaseId(store-1)", "setReceiptData(productId=p.gems)", "saveTransaction", "setToConfirmed"}}},
    {{2, FAIL},
     {4, {"setPurchaseId(store-1)", "setReceiptData(productId=p.gems)", "saveTransaction", "setToConfirmed"}}},
    {{2, TIMEOUT}, {2, {}}},

    {{3, ACCEPT}, {4, {"clearTimer", "saveTransaction", "setToConfirmed"}}},
    {{3, CLOSE}, {6, {"clearTimer", "report(PURCHASE_SUCCEEDED)", "finishTransaction"}}},
    {{3, CONNECTION_ERROR}, {3, {"startTimer(5)"}}},
    {{3, TIMEOUT}, {3, {"clearTimer", "setToPending", "saveTransaction"}}},

    {{4, CLOSE}, {6, {"clearTimer", "report(PURCHASE_SUCCEEDED)", "finishTransaction"}}},
    {{4, CONNECTION_ERROR}, {4, {"startTimer(5)"}}},
    {{4, TIMEOUT}, {4, {"clearTimer", "saveTransaction", "setToConfirmed"}}},

    {{5, CLOSE}, {6, {"clearTimer", "report(PURCHASE_SUCCEEDED)", "finishTransaction"}}},
    {{5, CONNECTION_ERROR}, {5, {"startTimer(5)", "reportConnectionError"}}},
    {{5, TIMEOUT}, {5, {"clearTimer", "saveTransaction", "setToPurchased"}}},

    {{6, TIMEOUT}, {6, {}}},
};

// Walks 7 states by 7 events, 49 pairs. The 24 found in TABLE must match it; the other 25 must
// throw.
TEST(TransactionStateMachine, EveryStateAndEvent) {
  for (int state = 0; state <= 6; ++state) {
    for (int e = ACCEPT; e <= UI_DISMISSED; ++e) {
      Event const event = static_cast<Event>(e);
      SCOPED_TRACE(std::string(PaymentTransactionFSM::valueOf(state).getName()) + " " + EVENT_NAMES[e]);
      // A fresh owner and machine for each pair keep recorded calls and the final flag from
      // leaking into the next one. Construction calls nothing on the owner, so the list holds the
      // event's calls alone.
      RecordingOwner owner;
      PaymentTransactionFSM fsm(owner, PaymentTransactionFSM::valueOf(state));
      auto const cell = TABLE.find({state, event});
      if (cell != TABLE.end()) {
        send(fsm, event);
        EXPECT_EQ(cell->second.calls, owner.calls);
        EXPECT_EQ(cell->second.next, fsm.getState().getId());
        continue;
      }
      try {
        send(fsm, event);
        // This failure is not fatal, so the checks below and the remaining pairs still run.
        ADD_FAILURE() << "no exception";
      } catch (statemap::TransitionUndefinedException const& x) {
        EXPECT_STREQ("no such transition in current state", x.what());
        EXPECT_STREQ(PaymentTransactionFSM::valueOf(state).getName(), x.getState());
        // The exception the machine throws names the state but carries no transition name.
        EXPECT_EQ(nullptr, x.getTransition());
      }
      // A refused event must throw before the first owner call, so that no timer is cleared and
      // nothing is saved.
      EXPECT_TRUE(owner.calls.empty());
      EXPECT_EQ(state, fsm.getState().getId());
    }
  }
}

// Counterpart of the Close cells for states 3 and 4 in TABLE, where the flag is unset and a report
// stands between clearTimer and finishTransaction.
TEST(TransactionStateMachine, ClosingAPendingPurchaseReportsOnlyWhenNothingFinalWas) {
  for (int state : {3, 4}) {
    RecordingOwner owner;
    owner.m_final = true;  // a store failure reported on the way in
    PaymentTransactionFSM fsm(owner, PaymentTransactionFSM::valueOf(state));
    fsm.Close(Payment::Info::PURCHASE_CANCELED);
    EXPECT_EQ((Calls{"clearTimer", "finishTransaction"}), owner.calls);
  }
}

TEST(TransactionStateMachine, NewMachineStartsInPurchasingWithoutEntry) {
  RecordingOwner owner;
  PaymentTransactionFSM fsm(owner);
  EXPECT_EQ(0, fsm.getState().getId());
  EXPECT_STREQ("Transaction::Purchasing", fsm.getState().getName());
  // Both machines share the owner, so the single emptiness check below covers both constructors.
  PaymentTransactionFSM pending(owner, PaymentTransactionFSM::valueOf(1));
  EXPECT_TRUE(owner.calls.empty());
  pending.enterStartState();
  EXPECT_EQ((Calls{"saveTransaction", "setToPending"}), owner.calls);
}

TEST(TransactionStateMachine, EventsFromInsideActionsAndEntries) {
  // From inside a transition's actions there is no state.
  RecordingOwner owner;
  PaymentTransactionFSM fsm(owner);
  bool refused = false;
  // The exception is caught inside the hook, so Confirm carries on with its remaining actions;
  // uncaught, it would break off the transition, as in the next test.
  owner.hooks["setPurchaseId"] = [&] {
    try {
      fsm.Timeout();
    } catch (statemap::StateUndefinedException const& x) {
      refused = true;
      EXPECT_STREQ("transition invoked while in transition", x.what());
    }
  };
  // From inside an Entry the event is handled: the local verdict arrives so.
  owner.hooks["setToPurchased"] = [&] { fsm.Close(Payment::Info::PURCHASE_SUCCEEDED); };
  // Confirm leads from 0 to 5. The machine is already in state 5 when setToPurchased runs, so the
  // nested Close is accepted and moves it on to 6.
  fsm.Confirm(Payment::Info::PURCHASE_SUCCEEDED, "store-1", {});
  EXPECT_TRUE(refused);
  // The outer Confirm must not put state 5 back once the nested Close has returned.
  EXPECT_EQ(6, fsm.getState().getId());
  EXPECT_EQ((Calls{"clearTimer", "setPurchaseId(store-1)", "setReceiptData()", "saveTransaction", "setToPurchased",
                   "clearTimer", "report(PURCHASE_SUCCEEDED)", "finishTransaction"}),
            owner.calls);
}

TEST(TransactionStateMachine, AThrowingActionLeavesTheTargetWithoutItsEntry) {
  RecordingOwner owner;
  PaymentTransactionFSM fsm(owner);
  owner.hooks["setReceiptData"] = [] { throw std::runtime_error("disk full"); };
  EXPECT_THROW(fsm.Confirm(Payment::Info::PURCHASE_SUCCEEDED, "store-1", {}), std::runtime_error);
  // The target state is set even though the actions were cut short, so the machine can still take
  // events. The missing saveTransaction and setToPurchased are what Timeout in state 5 repeats,
  // according to TABLE.
  EXPECT_EQ(5, fsm.getState().getId());
  EXPECT_EQ((Calls{"clearTimer", "setPurchaseId(store-1)", "setReceiptData()"}), owner.calls);
}

TEST(TransactionStateMachine, StateLookupAndNames) {
  EXPECT_STREQ("Transaction::WaitingAccept", PaymentTransactionFSM::valueOf(3).getName());
  // The nearest values on either side of the valid range 0 to 6.
  for (int index : {-1, 7}) {
    try {
      PaymentTransactionFSM::valueOf(index);
      ADD_FAILURE() << index;
    } catch (statemap::IndexOutOfBoundsException const& x) {
      EXPECT_STREQ("index out of bounds", x.what());
      EXPECT_EQ(index, x.getIndex());
      EXPECT_EQ(0, x.getMinIndex());
      EXPECT_EQ(6, x.getMaxIndex());
    }
  }

  std::string const longName(150, 'n');
  PaymentTransactionState const named(longName.c_str(), 42);
  // Names are cut to 100 characters, here from 150. With a std::string on one side, EXPECT_EQ
  // compares the text and not the pointers.
  EXPECT_EQ(longName.substr(0, 100), named.getName());
  EXPECT_EQ(42, named.getId());
  PaymentTransactionState const unnamed(nullptr, 1);
  EXPECT_STREQ("NAME NOT SET", unnamed.getName());
  statemap::TransitionUndefinedException const x(longName.c_str(), "t");
  EXPECT_EQ(longName.substr(0, 100), x.getState());
  EXPECT_STREQ("t", x.getTransition());
}

TEST(TransactionStateMachine, DebugTraceIsOffUnlessSwitchedOn) {
  RecordingOwner owner;
  PaymentTransactionFSM fsm(owner);
  std::ostringstream trace;
  fsm.setDebugStream(trace);
  EXPECT_FALSE(fsm.getDebugFlag());
  // Moves from state 0 to 1 with a stream set but the flag off, so nothing may be written.
  fsm.Timeout();
  EXPECT_EQ("", trace.str());
  fsm.setDebugFlag(true);
  // Timeout in state 1 enters the same state again, which is enough to produce one line.
  fsm.Timeout();
  EXPECT_EQ("ENTER STATE     : Transaction::Pending\n", trace.str());
}

}  // namespace
