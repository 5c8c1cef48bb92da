/*
 * Holds the data of one purchase and connects its state machine to the queue that owns the record.
 * Events such as confirm, fail, close and timeout go in through thin methods that forward to the
 * state machine. The setters and actions further down change the fields or pass the transaction on
 * to the listener for saving, reporting, the handler's verdict or the end with the store. The JSON
 * written by toJSON is what the second constructor reads, so an unfinished purchase can be rebuilt
 * in its saved state and carried on with restart.
 */
#include "payment/PaymentTransaction.h"

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "pf/UUID.h"
#include "util/JSON.h"
#include "vnt/payment/Purchase.h"

#define TRANSACTION_LOG(...) LANG_LOG("PaymentTransaction", lang::log::PRIORITY_DEBUG, __VA_ARGS__)

namespace vnt {
namespace payment {

namespace {

// Every status but pending and waiting counts as final, including PURCHASE_FAILED, which a new
// transaction starts with. The status alone therefore does not prove that a result was reported;
// m_finalStatusReported keeps track of that.
bool isFinal(Payment::Info::PurchaseStatus status) {
  return status != Payment::Info::PURCHASE_PENDING && status != Payment::Info::PURCHASE_WAITING;
}

std::string statusText(Payment::Info::PurchaseStatus status) { return Purchase::statusToString(status); }

// A stored number that must fit an int: a larger one is refused, where its low
// 32 bits could read as a valid status or state.
int storedInt(util::JSON const& object, std::string const& key) {
  // Read as 64 bits so the range check sees the whole number: 4294967297 is refused here, while a
  // plain cast to a 32-bit int would typically turn it into 1.
  long long const value = object.getInt64(key);
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw std::out_of_range("Stored \"" + key + "\" out of range: " + std::to_string(value));
  return static_cast<int>(value);
}

// A locally generated id, so the transaction has one before the provider is asked; setId can
// replace it later.
std::string newId() {
  pf::UUID uuid;
  return uuid.generateUUID();
}

}  // namespace

// A new purchase has no account, receipt or purchase id yet; those come through the setters. The
// state machine is created last, so the fields are already set when it receives the reference.
PaymentTransaction::PaymentTransaction(PaymentTransactionListener& listener, std::string const& providerName,
                                       Catalog::Product const& product)
    : m_listener(listener),
      m_id(newId()),
      m_providerName(providerName),
      m_product(product),
      m_purchaseStatus(Payment::Info::PURCHASE_FAILED),
      m_connectionErrorReported(false),
      m_finalStatusReported(false) {
  TRANSACTION_LOG("PaymentTransaction");
  m_fsm.reset(new PaymentTransactionFSM(*this));
}

// Rebuilds a saved transaction. The id comes from the caller and not from the JSON's own "id". A
// status or state number outside the int range throws, so no half-read transaction results.
PaymentTransaction::PaymentTransaction(PaymentTransactionListener& listener, std::string const& id,
                                       util::JSON const& json)
    : m_listener(listener),
      m_id(id),
      m_providerName(json.getString("provider")),
      m_product(json.get("product")),
      m_receiptId(json.getString("receiptId")),
      m_purchaseStatus(static_cast<PurchaseStatus>(storedInt(json, "status"))),
      m_purchaseId(json.getString("purchaseId")),
      m_account(accountOf(json)),
      m_connectionErrorReported(false),
      m_finalStatusReported(false) {
  TRANSACTION_LOG("PaymentTransaction2");
  util::JSON const& receipt = json.get("receipt");
  TRANSACTION_LOG("Receipt DATA: %s", receipt.get("data").toString().c_str());
  // The id inside "receipt" wins over the top-level "receiptId" read above; toJSON writes the same
  // value to both.
  if (receipt.hasString("id")) m_receiptId = receipt.getString("id");
  // Without a "data" object the receipt map stays empty and loading goes on.
  if (receipt.hasObject("data")) {
    for (auto const& entry : receipt.getObject("data")) m_receiptData[entry.first] = entry.second.getString();
  }
  PaymentTransactionState const& state = PaymentTransactionFSM::valueOf(storedInt(json.get("fsm"), "state"));
  // Only WaitingAccept tells from its status alone that a final status went out
  // (its store failure was reported on the way in). Elsewhere a close reports,
  // at worst once more after a restart, never not at all.
  m_finalStatusReported = &state == &Transaction::WaitingAccept && isFinal(m_purchaseStatus);
  m_fsm.reset(new PaymentTransactionFSM(*this, state));
}

PaymentTransaction::~PaymentTransaction() {
  TRANSACTION_LOG("~PaymentTransaction");
  // The timer's callback holds a plain pointer to this object, so its link is dropped before the
  // object goes.
  m_timerLink = nullptr;
}

// ---- events

void PaymentTransaction::uiDismissed() {
  TRANSACTION_LOG("uiDismissed()");
  m_fsm->UIDismissed();
}

// The arguments go straight to the state machine; nothing is stored here.
void PaymentTransaction::confirm(PurchaseStatus status, std::string const& purchaseId, ReceiptData const& receiptData) {
  TRANSACTION_LOG("confirm(%s)", statusText(status).c_str());
  m_fsm->Confirm(status, purchaseId, receiptData);
}

void PaymentTransaction::fail(PurchaseStatus status, std::string const& purchaseId, ReceiptData const& receiptData) {
  TRANSACTION_LOG("fail(%s)", statusText(status).c_str());
  m_fsm->Fail(status, purchaseId, receiptData);
}

void PaymentTransaction::close(PurchaseStatus status) {
  TRANSACTION_LOG("close(%s)", statusText(status).c_str());
  m_fsm->Close(status);
}

void PaymentTransaction::connectionError() {
  TRANSACTION_LOG("connectionError()");
  m_fsm->ConnectionError();
}

void PaymentTransaction::accept() {
  TRANSACTION_LOG("accept()");
  m_fsm->Accept();
}

void PaymentTransaction::timeout() {
  TRANSACTION_LOG("timeout()");
  m_fsm->Timeout();
}

// Sends the same event as an elapsed timer, so a loaded transaction resumes as if its wait had
// just ended.
void PaymentTransaction::restart() {
  TRANSACTION_LOG("restart");
  m_fsm->Timeout();
}

// ---- fields

std::string const& PaymentTransaction::getId() const {
  TRANSACTION_LOG("getId");
  return m_id;
}

std::string const& PaymentTransaction::getProviderName() const {
  TRANSACTION_LOG("getProviderName");
  return m_providerName;
}

std::string const& PaymentTransaction::getVoucherId() const {
  TRANSACTION_LOG("getVoucherId");
  return m_voucherId;
}

std::string const& PaymentTransaction::getReceiptId() const {
  TRANSACTION_LOG("getReceiptId");
  return m_receiptId;
}

std::string const& PaymentTransaction::getPurchaseId() const {
  TRANSACTION_LOG("getPurchaseId");
  return m_purchaseId;
}

std::string const& PaymentTransaction::getAccount() const { return m_account; }

// Static, so a record's account can be read without building a transaction. A missing entry gives
// an empty string, matching toJSON, which leaves out an empty account.
std::string PaymentTransaction::accountOf(util::JSON const& saved) {
  return saved.hasString("account") ? saved.getString("account") : std::string();
}

Catalog::Product const& PaymentTransaction::getProduct() const {
  TRANSACTION_LOG("getProduct");
  return m_product;
}

PaymentTransaction::ReceiptData const& PaymentTransaction::getReceiptData() const {
  TRANSACTION_LOG("getReceiptData");
  return m_receiptData;
}

PaymentTransaction::PurchaseStatus PaymentTransaction::getPurchaseStatus() const {
  TRANSACTION_LOG("getPurchaseStatus");
  return m_purchaseStatus;
}

int PaymentTransaction::getState() const {
  TRANSACTION_LOG("getState");
  return m_fsm->getState().getId();
}

void PaymentTransaction::setId(std::string const& id) {
  TRANSACTION_LOG("setId");
  m_id = id;
}

void PaymentTransaction::setReceiptId(std::string const& receiptId) {
  TRANSACTION_LOG("setReceiptId");
  m_receiptId = receiptId;
}

void PaymentTransaction::setVoucherId(std::string const& voucherId) {
  TRANSACTION_LOG("setVoucherId");
  m_voucherId = voucherId;
}

void PaymentTransaction::setAccount(std::string const& account) { m_account = account; }

// Changes the field only: unlike reportPurchaseStatus, it neither tells the listener nor marks a
// final status as reported.
void PaymentTransaction::setPurchaseStatus(PurchaseStatus status) {
  TRANSACTION_LOG("setPurchaseStatus");
  m_purchaseStatus = status;
}

void PaymentTransaction::setPurchaseId(std::string const& purchaseId) {
  TRANSACTION_LOG("setPurchaseId");
  m_purchaseId = purchaseId;
}

void PaymentTransaction::setReceiptData(ReceiptData const& receiptData) {
  TRANSACTION_LOG("setReceiptData");
  m_receiptData = receiptData;
}

// ---- actions

void PaymentTransaction::reportPurchaseStatus(PurchaseStatus status) {
  TRANSACTION_LOG("reportPurchaseStatus");
  m_purchaseStatus = status;
  // Set before the listener is called, so finalStatusReported already answers true during the
  // report.
  if (isFinal(status)) m_finalStatusReported = true;
  m_listener.reportStatus(*this);
}

void PaymentTransaction::reportConnectionError() {
  TRANSACTION_LOG("reportConnectionError");
  // Repeated connection errors during retries reach the listener once. Returning here also leaves
  // the current status as it is.
  if (m_connectionErrorReported) return;
  m_connectionErrorReported = true;
  m_purchaseStatus = Payment::Info::PURCHASE_WAITING;
  m_listener.reportStatus(*this);
}

bool PaymentTransaction::finalStatusReported() const {
  TRANSACTION_LOG("finalStatusReported");
  return m_finalStatusReported;
}

void PaymentTransaction::saveTransaction() {
  TRANSACTION_LOG("saveTransaction");
  m_listener.saveTransaction(*this);
}

// The queue removes transactions in a later update pass, so this object is still there when the
// call returns.
void PaymentTransaction::finishTransaction() {
  TRANSACTION_LOG("finishTransaction");
  m_listener.finishTransaction(*this);
}

// With the local handler the verdict arrives while the host's thread still waits inside this call.
void PaymentTransaction::setToPurchased() {
  TRANSACTION_LOG("setToPurchased");
  m_listener.setToPurchased(*this);
}

void PaymentTransaction::setToPending() {
  TRANSACTION_LOG("setToPending");
  m_listener.setToPending(*this);
}

void PaymentTransaction::setToConfirmed() {
  TRANSACTION_LOG("setToConfirmed");
  m_listener.setToConfirmed(*this);
}

void PaymentTransaction::startTimer(float seconds) {
  TRANSACTION_LOG("startTimer(%f)", static_cast<double>(seconds));
  // Each start uses a new event and replaces the link, so the callback is tied to the latest
  // timer.
  m_timerEvent = lang::event::Event<void()>();
  m_timerLink = lang::event::listen(m_timerEvent, [this] {
    // Raised from the update loop: nothing may leave it.
    try {
      // The timer calls this directly and not through the queue's send, so an event that the state
      // refuses has to be caught here.
      timeout();
    } catch (std::exception const& e) {
      LANG_LOG("PaymentTransaction", lang::log::PRIORITY_WARNING, "timeout failed: %s", e.what());
    }
  });
  // Posted only after the listener is attached, so the event cannot fire unheard.
  lang::event::postDelay(seconds, m_timerEvent);
}

void PaymentTransaction::clearTimer() {
  TRANSACTION_LOG("clearTimer");
  m_timerLink = nullptr;
}

util::JSON PaymentTransaction::toJSON() const {
  TRANSACTION_LOG("toJSON");
  PaymentTransactionState const& state = m_fsm->getState();
  util::JSON json;
  json["id"] = m_id;
  json["provider"] = m_providerName;
  json["product"] = m_product.toJSON();
  json["receiptId"] = m_receiptId;
  // Status and state are stored as numbers, so renumbering either would change the meaning of
  // records already saved.
  json["status"] = static_cast<int>(m_purchaseStatus);
  json["purchaseId"] = m_purchaseId;
  json["fsm"]["state"] = state.getId();
  // The constructor restores the state from the number alone; the name is not read back there.
  json["fsm"]["name"] = state.getName();
  json["receipt"]["id"] = m_receiptId;
  json["receipt"]["data"] = util::toJSON(m_receiptData);
  // Only for an account's purchase; without one the form has no "account".
  if (!m_account.empty()) json["account"] = m_account;
  return json;
}

}  // namespace payment
}  // namespace vnt
