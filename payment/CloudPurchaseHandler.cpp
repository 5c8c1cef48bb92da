/*
 * Sends purchase steps and limit queries to the PaymentBroker and turns each reply into a
 * transaction status and the latest limit. A call takes a fresh id, files its callback under it
 * and passes the broker replyTo(id); replyReceived() finds the entry, removes it and reports.
 * Limit queries and steps share one counter, so an id belongs to one of the two maps at most.
 * Nothing here locks, so calls and replies must not overlap on different threads.
 */
#include "payment/CloudPurchaseHandler.h"

#include "lang/Log.h"
#include "payment/PaymentBroker.h"
#include "payment/PaymentTransaction.h"
#include "util/JSON.h"

namespace vnt {
namespace payment {

namespace {

char const* const TAG = "PurchaseHandler";

// Reported until a reply brings a number of its own.
float const INITIAL_LIMIT = 300.0f;

// Acceptance needs one of two exact texts; a missing or unknown status is a rejection.
// "Initialized" is reported as a connection error, so the caller does not take it for a refusal.
TransactionStatus statusOfReceipt(util::JSON const& receipt) {
  if (!receipt.hasString("status")) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Receipt status: %s", "");
    return TRANSACTION_REJECTED;
  }
  std::string const& text = receipt.getString("status");
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Receipt status: %s", text.c_str());
  if (text == "Purchased" || text == "PendingConfirmed") return TRANSACTION_ACCEPTED;
  if (text == "Initialized") return TRANSACTION_CONNECTION_ERROR;
  return TRANSACTION_REJECTED;
}

}  // namespace

PurchaseHandler::~PurchaseHandler() = default;

std::string PurchaseHandler::account() const { return std::string(); }

CloudPurchaseHandler::CloudPurchaseHandler(PaymentBroker& broker)
    : m_broker(broker), m_limit(INITIAL_LIMIT), m_nextId(0), m_anchor(std::make_shared<CloudPurchaseHandler*>(this)) {}

// A reply being delivered holds a lock on the anchor, which can therefore outlive the handler; the
// null tells anyone still holding it that the handler is gone.
CloudPurchaseHandler::~CloudPurchaseHandler() { *m_anchor = nullptr; }

std::function<void(int, util::JSON const&)> CloudPurchaseHandler::replyTo(int id) {
  // The callback captures the weak anchor and the id, not this, so a reply after destruction does
  // nothing.
  std::weak_ptr<CloudPurchaseHandler*> const anchor = m_anchor;
  return [anchor, id](int status, util::JSON const& body) {
    std::shared_ptr<CloudPurchaseHandler*> const self = anchor.lock();
    if (self && *self) (*self)->replyReceived(id, status, body);
  };
}

int CloudPurchaseHandler::startStep(PaymentTransaction& transaction, ResultCallback const& callback) {
  int const id = ++m_nextId;
  // Filed before the broker is called, so even a reply delivered during that call finds its step.
  m_steps[id] = Step{lang::Ptr<PaymentTransaction>(&transaction), callback};
  return id;
}

void CloudPurchaseHandler::availableLimit(LimitCallback const& callback) {
  int const id = ++m_nextId;
  m_limits[id] = callback;
  m_broker.availableLimit(replyTo(id));
}

void CloudPurchaseHandler::validate(PaymentTransaction& transaction, ResultCallback const& callback) {
  int const id = startStep(transaction, callback);
  m_broker.validate(transaction.getAccount(), transaction.getProviderName(), transaction.getProduct().getToken(),
                    transaction.getReceiptData(), replyTo(id));
}

void CloudPurchaseHandler::pending(PaymentTransaction& transaction, ResultCallback const& callback) {
  int const id = startStep(transaction, callback);
  m_broker.pending(transaction.getAccount(), transaction.getProviderName(), transaction.getProduct().getToken(),
                   replyTo(id));
}

void CloudPurchaseHandler::confirm(PaymentTransaction& transaction, ResultCallback const& callback) {
  int const id = startStep(transaction, callback);
  // Confirm and fail identify the purchase by receipt id, which replyReceived() stores on the
  // transaction when a reply names one; validate and pending send the product token instead.
  m_broker.confirm(transaction.getAccount(), transaction.getProviderName(), transaction.getReceiptId(),
                   transaction.getReceiptData(), replyTo(id));
}

void CloudPurchaseHandler::fail(PaymentTransaction& transaction, ResultCallback const& callback) {
  int const id = startStep(transaction, callback);
  m_broker.fail(transaction.getAccount(), transaction.getProviderName(), transaction.getReceiptId(), replyTo(id));
}

std::string CloudPurchaseHandler::account() const { return m_broker.account(); }

void CloudPurchaseHandler::replyReceived(int id, int status, util::JSON const& body) {
  auto const limit = m_limits.find(id);
  if (limit != m_limits.end()) {
    // Copied before the erase destroys the stored one; the callback may then start new requests
    // without disturbing this entry.
    LimitCallback const callback = limit->second;
    m_limits.erase(limit);
    // A failed request reports the last known limit.
    if (status == 200 && body.hasNumber("availableLimit")) m_limit = body.getFloat("availableLimit");
    // Last use of the handler on this path, so the callback may destroy it.
    if (callback) callback(m_limit);
    return;
  }
  auto const found = m_steps.find(id);
  // An id is used up by its first reply; a repeated one is ignored.
  if (found == m_steps.end()) return;
  Step const step = found->second;
  m_steps.erase(found);

  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Request finished: Status = %d", status);
  // Stands for a 200 without a receipt and for other statuses from 201 to 428, such as 404.
  TransactionStatus result = TRANSACTION_REJECTED;
  if (status == 200) {
    if (body.hasObject("receipt")) {
      util::JSON const& receipt = body.get("receipt");
      result = statusOfReceipt(receipt);
      // Stored whatever the receipt's status, so a rejected purchase can still be named in a later
      // fail().
      if (receipt.hasString("receiptId")) step.transaction->setReceiptId(receipt.getString("receiptId"));
    }
    if (body.hasObject("voucher") && body.get("voucher").hasString("id"))
      step.transaction->setVoucherId(body.get("voucher").getString("id"));
    if (body.hasNumber("availableLimit")) m_limit = body.getFloat("availableLimit");
  } else if (status == 429) {
    result = TRANSACTION_TOO_MANY_REQUESTS;
  } else if (status < 200 || status > 429) {
    // Covers values outside 200 to 429, such as 0 or 503, where the reply does not settle the
    // purchase.
    result = TRANSACTION_CONNECTION_ERROR;
  }
  // The step is a local copy and no member is touched after this call.
  if (step.callback) step.callback(step.transaction, result, m_limit);
}

}  // namespace payment
}  // namespace vnt
