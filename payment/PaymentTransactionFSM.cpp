/*
 * Drives one purchase from the store's dialog to its end, as a table of shared state objects that
 * react to events. An event on PaymentTransactionFSM goes to the current state, which throws,
 * ignores it, or runs one of the helpers external and internal; these call back into the owner,
 * where the per-transaction data lives. A quick store result goes through Confirming or straight
 * to Closed. A slow one goes through Pending, then PendingAccepted or WaitingAccept depending on
 * whether server or store answers first, then ClosingPending. Entry saves before it asks the
 * server for anything, so a reloaded transaction can resume with Timeout.
 */
#include "payment/PaymentTransactionFSM.h"

namespace vnt {
namespace payment {

namespace Transaction {
// The header's extern declarations give these const objects external linkage. Saved transactions
// store the ids, so renumbering would load old records into the wrong state.
Transaction_Purchasing const Purchasing("Transaction::Purchasing", 0);
Transaction_Pending const Pending("Transaction::Pending", 1);
Transaction_PendingAccepted const PendingAccepted("Transaction::PendingAccepted", 2);
Transaction_WaitingAccept const WaitingAccept("Transaction::WaitingAccept", 3);
Transaction_ClosingPending const ClosingPending("Transaction::ClosingPending", 4);
Transaction_Confirming const Confirming("Transaction::Confirming", 5);
Transaction_Closed const Closed("Transaction::Closed", 6);
}  // namespace Transaction

namespace {

typedef Payment::Info::PurchaseStatus PurchaseStatus;

// Indexed by state id in valueOf, so the order must match the ids above.
PaymentTransactionState const* const STATES[] = {
    &Transaction::Purchasing,     &Transaction::Pending,    &Transaction::PendingAccepted, &Transaction::WaitingAccept,
    &Transaction::ClosingPending, &Transaction::Confirming, &Transaction::Closed};

// Exit, no state while the actions run, then the target and its Entry. An action
// that throws leaves the machine in the target without its Entry.
template <class Actions>
void external(PaymentTransactionFSM& context, PaymentTransactionState const& target, Actions const& actions) {
  // Runs while the old state is still set, so an Exit that throws leaves the machine where it was.
  context.getState().Exit(context);
  // From here an event sent by an action throws StateUndefinedException from getState instead of
  // starting a nested transition.
  context.clearState();
  try {
    actions(context.getOwner());
  } catch (...) {
    // Without a state here, each later event would fail in getState.
    context.setState(target);
    throw;
  }
  context.setState(target);
  // Last on purpose: Entry may get its answer inside the call, and that nested transition must not
  // be overwritten by anything done here.
  target.Entry(context);
}

// Exit, target, Entry: the state is never cleared.
void external(PaymentTransactionFSM& context, PaymentTransactionState const& target) {
  // When the target is the current state this still runs Exit and Entry, which is how a Timeout
  // repeats a server step.
  context.getState().Exit(context);
  context.setState(target);
  target.Entry(context);
}

// The actions alone, in the same state; no Exit or Entry.
template <class Actions>
void internal(PaymentTransactionFSM& context, Actions const& actions) {
  // Taken before the clear, since getState throws afterwards; the state objects are static, so the
  // reference stays valid.
  PaymentTransactionState const& state = context.getState();
  context.clearState();
  try {
    actions(context.getOwner());
  } catch (...) {
    context.setState(state);
    throw;
  }
  context.setState(state);
}

// Run as a transition action, so the store's data is in the owner before the target's Entry saves
// or sends it.
void recordStoreResult(PaymentTransactionActions& owner, std::string const& purchaseId,
                       std::map<std::string, std::string> const& receiptData) {
  owner.setPurchaseId(purchaseId);
  owner.setReceiptData(receiptData);
}

// The close of a pending purchase: its final status reaches the listener once.
void reportUnlessReported(PaymentTransactionActions& owner, PurchaseStatus status) {
  // After a store failure reported from Pending, the later Close is silent. After a store success
  // only PURCHASE_WAITING was reported, which is not final, so the Close reports its status.
  if (!owner.finalStatusReported()) owner.reportPurchaseStatus(status);
}

}  // namespace

// ---- base state: every event is undefined, Entry and Exit do nothing

void PaymentTransactionState::Entry(PaymentTransactionFSM&) const {}
void PaymentTransactionState::Exit(PaymentTransactionFSM&) const {}
void PaymentTransactionState::Accept(PaymentTransactionFSM& context) const { Default(context); }
void PaymentTransactionState::Close(PaymentTransactionFSM& context, PurchaseStatus) const { Default(context); }
void PaymentTransactionState::Confirm(PaymentTransactionFSM& context, PurchaseStatus, std::string const&,
                                      ReceiptData const&) const {
  Default(context);
}
void PaymentTransactionState::ConnectionError(PaymentTransactionFSM& context) const { Default(context); }
void PaymentTransactionState::Fail(PaymentTransactionFSM& context, PurchaseStatus, std::string const&,
                                   ReceiptData const&) const {
  Default(context);
}
void PaymentTransactionState::Timeout(PaymentTransactionFSM& context) const { Default(context); }
void PaymentTransactionState::UIDismissed(PaymentTransactionFSM& context) const { Default(context); }

// Thrown before any Exit or clearState, so a refused event leaves the state untouched.
void PaymentTransactionState::Default(PaymentTransactionFSM& context) const {
  throw statemap::TransitionUndefinedException(context.getState().getName(), context.getTransition());
}

// PendingAccepted and Closed inherit this: a restart or a late timer there does nothing.
void Transaction_Default::Timeout(PaymentTransactionFSM&) const {}

// ---- Purchasing: the store's dialog is open

void Transaction_Purchasing::Exit(PaymentTransactionFSM& context) const { context.getOwner().clearTimer(); }

// The state stays Purchasing, so a result within the 6 seconds still takes the short path; a
// second dismissal starts the wait again.
void Transaction_Purchasing::UIDismissed(PaymentTransactionFSM& context) const {
  internal(context, [](PaymentTransactionActions& owner) {
    owner.startTimer(PaymentTransactionActions::PURCHASE_TIMEOUT);
  });
}

// The store's status is not reported: the outcome is known only when Confirming closes.
void Transaction_Purchasing::Confirm(PaymentTransactionFSM& context, PurchaseStatus, std::string const& purchaseId,
                                     ReceiptData const& receiptData) const {
  external(context, Transaction::Confirming,
           [&](PaymentTransactionActions& owner) { recordStoreResult(owner, purchaseId, receiptData); });
}

// No pending purchase was recorded on the server yet, so the failure goes to Closed without a
// server step.
void Transaction_Purchasing::Fail(PaymentTransactionFSM& context, PurchaseStatus status,
                                  std::string const& purchaseId, ReceiptData const& receiptData) const {
  external(context, Transaction::Closed, [&](PaymentTransactionActions& owner) {
    owner.reportPurchaseStatus(status);
    recordStoreResult(owner, purchaseId, receiptData);
  });
}

void Transaction_Purchasing::Timeout(PaymentTransactionFSM& context) const { external(context, Transaction::Pending); }

// ---- Pending: the server is asked to record a pending purchase

void Transaction_Pending::Entry(PaymentTransactionFSM& context) const {
  // Saved first: if the process stops during the request, the record reads Pending and the
  // restart's Timeout asks again.
  context.getOwner().saveTransaction();
  context.getOwner().setToPending();
}

void Transaction_Pending::Accept(PaymentTransactionFSM& context) const {
  external(context, Transaction::PendingAccepted, [](PaymentTransactionActions& owner) {
    owner.reportPurchaseStatus(Payment::Info::PURCHASE_PENDING);
    // Pending has no Exit of its own, so a retry timer is stopped here.
    owner.clearTimer();
  });
}

// Needs no check for an earlier final status, because either store result leaves Pending at once.
void Transaction_Pending::Close(PaymentTransactionFSM& context, PurchaseStatus status) const {
  external(context, Transaction::Closed,
           [status](PaymentTransactionActions& owner) { owner.reportPurchaseStatus(status); });
}

// A retry timer armed in Pending keeps running across this transition, and WaitingAccept's Timeout
// then repeats the request.
void Transaction_Pending::Confirm(PaymentTransactionFSM& context, PurchaseStatus, std::string const& purchaseId,
                                  ReceiptData const& receiptData) const {
  // The store's success waits for the server's verdict: the close reports it.
  external(context, Transaction::WaitingAccept, [&](PaymentTransactionActions& owner) {
    owner.reportPurchaseStatus(Payment::Info::PURCHASE_WAITING);
    recordStoreResult(owner, purchaseId, receiptData);
  });
}

// A failure is final for the game and is reported at once, while the server's record still has to
// be settled.
void Transaction_Pending::Fail(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
                               ReceiptData const& receiptData) const {
  external(context, Transaction::WaitingAccept, [&](PaymentTransactionActions& owner) {
    owner.reportPurchaseStatus(status);
    recordStoreResult(owner, purchaseId, receiptData);
  });
}

// The timer is armed before the report, so a report that throws does not lose the retry 5 seconds
// later.
void Transaction_Pending::ConnectionError(PaymentTransactionFSM& context) const {
  internal(context, [](PaymentTransactionActions& owner) {
    owner.startTimer(PaymentTransactionActions::CONNECTION_RETRY_TIMEOUT);
    owner.reportConnectionError();
  });
}

void Transaction_Pending::Timeout(PaymentTransactionFSM& context) const { external(context, Transaction::Pending); }

// ---- PendingAccepted: the server holds the pending purchase; waiting for the store

void Transaction_PendingAccepted::Entry(PaymentTransactionFSM& context) const { context.getOwner().saveTransaction(); }

void Transaction_PendingAccepted::Confirm(PaymentTransactionFSM& context, PurchaseStatus,
                                          std::string const& purchaseId, ReceiptData const& receiptData) const {
  external(context, Transaction::ClosingPending,
           [&](PaymentTransactionActions& owner) { recordStoreResult(owner, purchaseId, receiptData); });
}

// Takes the same path as a success, since the server holds a pending purchase that must be settled
// either way. The status is left for ClosingPending's Close to report.
void Transaction_PendingAccepted::Fail(PaymentTransactionFSM& context, PurchaseStatus, std::string const& purchaseId,
                                       ReceiptData const& receiptData) const {
  external(context, Transaction::ClosingPending,
           [&](PaymentTransactionActions& owner) { recordStoreResult(owner, purchaseId, receiptData); });
}

// ---- WaitingAccept: the store's result is in, the server's acceptance is not

void Transaction_WaitingAccept::Entry(PaymentTransactionFSM& context) const { context.getOwner().saveTransaction(); }

// Also stops a timer that was armed in Pending.
void Transaction_WaitingAccept::Exit(PaymentTransactionFSM& context) const { context.getOwner().clearTimer(); }

void Transaction_WaitingAccept::Accept(PaymentTransactionFSM& context) const {
  external(context, Transaction::ClosingPending);
}

void Transaction_WaitingAccept::Close(PaymentTransactionFSM& context, PurchaseStatus status) const {
  external(context, Transaction::Closed,
           [status](PaymentTransactionActions& owner) { reportUnlessReported(owner, status); });
}

// Unlike in Pending, nothing is reported: PURCHASE_WAITING could follow a failure the game has
// already heard.
void Transaction_WaitingAccept::ConnectionError(PaymentTransactionFSM& context) const {
  internal(context, [](PaymentTransactionActions& owner) {
    owner.startTimer(PaymentTransactionActions::CONNECTION_RETRY_TIMEOUT);
  });
}

// The request is repeated as an action because Entry only saves: on arrival from Pending, the
// first request may still be unanswered. The state is cleared meanwhile, so an answer can be taken
// only after the transition ends.
void Transaction_WaitingAccept::Timeout(PaymentTransactionFSM& context) const {
  external(context, Transaction::WaitingAccept, [](PaymentTransactionActions& owner) { owner.setToPending(); });
}

// ---- ClosingPending: the pending purchase is confirmed or failed on the server

void Transaction_ClosingPending::Entry(PaymentTransactionFSM& context) const {
  // Keeps the store's result before the settlement is requested; a restart in this state repeats
  // the settlement.
  context.getOwner().saveTransaction();
  context.getOwner().setToConfirmed();
}

void Transaction_ClosingPending::Exit(PaymentTransactionFSM& context) const { context.getOwner().clearTimer(); }

void Transaction_ClosingPending::Close(PaymentTransactionFSM& context, PurchaseStatus status) const {
  external(context, Transaction::Closed,
           [status](PaymentTransactionActions& owner) { reportUnlessReported(owner, status); });
}

void Transaction_ClosingPending::ConnectionError(PaymentTransactionFSM& context) const {
  internal(context, [](PaymentTransactionActions& owner) {
    owner.startTimer(PaymentTransactionActions::CONNECTION_RETRY_TIMEOUT);
  });
}

// Exit and Entry run again, which saves and sends the settlement once more.
void Transaction_ClosingPending::Timeout(PaymentTransactionFSM& context) const {
  external(context, Transaction::ClosingPending);
}

// ---- Confirming: the receipt is being verified

void Transaction_Confirming::Entry(PaymentTransactionFSM& context) const {
  // The state is already Confirming and the receipt recorded, so a verdict that arrives inside
  // setToPurchased is accepted.
  context.getOwner().saveTransaction();
  context.getOwner().setToPurchased();
}

void Transaction_Confirming::Exit(PaymentTransactionFSM& context) const { context.getOwner().clearTimer(); }

// Reports without a check: the way here from Purchasing reports no final status.
void Transaction_Confirming::Close(PaymentTransactionFSM& context, PurchaseStatus status) const {
  external(context, Transaction::Closed,
           [status](PaymentTransactionActions& owner) { owner.reportPurchaseStatus(status); });
}

void Transaction_Confirming::ConnectionError(PaymentTransactionFSM& context) const {
  internal(context, [](PaymentTransactionActions& owner) {
    owner.startTimer(PaymentTransactionActions::CONNECTION_RETRY_TIMEOUT);
    owner.reportConnectionError();
  });
}

void Transaction_Confirming::Timeout(PaymentTransactionFSM& context) const {
  external(context, Transaction::Confirming);
}

// ---- Closed: finished with the store

void Transaction_Closed::Entry(PaymentTransactionFSM& context) const { context.getOwner().finishTransaction(); }

// ---- the context

PaymentTransactionFSM::PaymentTransactionFSM(PaymentTransactionActions& owner)
    : statemap::FSMContext(Transaction::Purchasing), m_owner(owner) {}

// For a reloaded transaction. Since no Entry runs, its server step starts only with the next
// Timeout.
PaymentTransactionFSM::PaymentTransactionFSM(PaymentTransactionActions& owner, PaymentTransactionState const& state)
    : statemap::FSMContext(state), m_owner(owner) {}

PaymentTransactionFSM::~PaymentTransactionFSM() = default;

// Runs the current state's Entry without an Exit; in Purchasing that does nothing.
void PaymentTransactionFSM::enterStartState() { getState().Entry(*this); }

PaymentTransactionState const& PaymentTransactionFSM::getState() const {
  // Null between clearState and setState. The cast below relies on only PaymentTransactionState
  // objects being set.
  if (!m_state) throw statemap::StateUndefinedException();
  return static_cast<PaymentTransactionState const&>(*m_state);
}

PaymentTransactionState const& PaymentTransactionFSM::valueOf(int stateId) {
  // Checked before indexing, as the id may come from a saved record: -1 or 7 throws.
  if (stateId < MIN_INDEX || stateId > MAX_INDEX) throw statemap::IndexOutOfBoundsException(stateId, MIN_INDEX, MAX_INDEX);
  return *STATES[stateId];
}

void PaymentTransactionFSM::UIDismissed() { getState().UIDismissed(*this); }

// The arguments are passed by reference down to the actions, which finish using them before this
// returns.
void PaymentTransactionFSM::Confirm(PurchaseStatus status, std::string const& purchaseId,
                                    std::map<std::string, std::string> const& receiptData) {
  getState().Confirm(*this, status, purchaseId, receiptData);
}

void PaymentTransactionFSM::Fail(PurchaseStatus status, std::string const& purchaseId,
                                 std::map<std::string, std::string> const& receiptData) {
  getState().Fail(*this, status, purchaseId, receiptData);
}

void PaymentTransactionFSM::Close(PurchaseStatus status) { getState().Close(*this, status); }
void PaymentTransactionFSM::ConnectionError() { getState().ConnectionError(*this); }
// Serves both the timer and the resume after a restart, so each state's Timeout must be able to
// repeat its step.
void PaymentTransactionFSM::Timeout() { getState().Timeout(*this); }
void PaymentTransactionFSM::Accept() { getState().Accept(*this); }

}  // namespace payment
}  // namespace vnt
