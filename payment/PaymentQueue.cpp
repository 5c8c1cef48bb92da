#include "payment/PaymentQueue.h"

#include <algorithm>
#include <exception>

#include "lang/Log.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentQueueListener.h"
#include "payment/PaymentTransaction.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/MainThread.h"
#include "vnt/payment/ProviderPurchase.h"
#include "vnt/payment/Purchase.h"

namespace vnt {
namespace payment {

namespace {

char const* const TAG = "PaymentQueue";
char const* const SECTION = "com.velko.payment";
char const* const RECOVERY = "recovery";

#define QUEUE_LOG(priority, ...) LANG_LOG(TAG, priority, __VA_ARGS__)
#define QUEUE_TRACE(name) LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, name)

typedef Payment::Info PurchaseInfo;

int const PURCHASING = 0;
int const PENDING = 1;
int const PENDING_ACCEPTED = 2;
int const CONFIRMING = 5;

bool isVersionOne(util::JSON const& recovery) {
  return recovery.hasNumber("version") && recovery.get("version").getInt64() == 1;
}

}  // namespace

PaymentQueue::PaymentQueue(PaymentQueueListener& listener, PaymentProvider& provider, PurchaseHandler& handler)
    : m_listener(listener),
      m_handler(handler),
      m_provider(provider),
      m_limit(300.0f),
      m_anchor(std::make_shared<PaymentQueue*>(this)) {
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "PaymentQueue: %s", provider.getName().c_str());
}

PaymentQueue::~PaymentQueue() {
  *m_anchor = nullptr;
  vnt::cancelPendingCallbacks(this);
}

// ---- the recovery record

util::JSON PaymentQueue::readRecoveryData() {
  QUEUE_TRACE("readRecoveryData");
  util::RegistryAccessor accessor;
  util::JSON const& registry = accessor.registry();
  if (!registry.hasObject(SECTION) || !registry.get(SECTION).hasObject(RECOVERY)) return util::JSON();
  util::JSON const& recovery = registry.get(SECTION).get(RECOVERY);
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "existing recovery data: '%s'", recovery.toString().c_str());
  if (!isVersionOne(recovery) || !recovery.hasObject("transactions")) return util::JSON();
  return recovery.get("transactions");
}

void PaymentQueue::writeRecoveryData(util::JSON const& transactions) {
  QUEUE_TRACE("writeRecoveryData");
  util::RegistryAccessor accessor;
  util::JSON& registry = accessor.registry();
  if (!registry.hasObject(SECTION)) registry[SECTION] = std::map<std::string, util::JSON>();
  util::JSON& recovery = registry[SECTION][RECOVERY];
  // A record of another version is dropped whole.
  if (!isVersionOne(recovery)) recovery = util::JSON();
  recovery["version"] = 1;
  recovery["transactions"] = transactions;
}

void PaymentQueue::loadRecoveryData() {
  QUEUE_TRACE("loadRecoveryData");
  // One step for every process on the folder: no claim is taken or dropped
  // between the read and the claims below.
  util::RegistryAccessor accessor;
  if (!accessor.holdsFileLock()) {
    // The read may miss what another process wrote last (a purchase it just
    // finished would be resumed): nothing is loaded or claimed until the next
    // initialisation.
    QUEUE_LOG(lang::log::PRIORITY_WARNING,
              "Unfinished purchases not loaded: the registry's lock could not be had; tried again at the next "
              "initialisation");
    return;
  }
  util::JSON const record = readRecoveryData();
  if (!record.isObject()) return;
  std::string const account = m_handler.account();
  for (auto const& entry : record.getObject()) {
    std::string const& id = entry.first;
    if (id.empty()) continue;
    // Under way here (a second initialisation): its saved copy would repeat
    // the step it waits for, and its answer would find no transaction.
    if (hasTransaction(id)) continue;
    // Another account's purchase: left in the record, unclaimed, for a start
    // under that account (its voucher must reach the buyer).
    std::string const buyer = PaymentTransaction::accountOf(entry.second);
    if (!buyer.empty() && buyer != account) {
      QUEUE_LOG(lang::log::PRIORITY_DEBUG, "Transaction %s belongs to another account", id.c_str());
      continue;
    }
    // Under way in another queue, of this process or another: left to it, or
    // to a later start once it is gone.
    if (!m_claims.claim(id)) {
      QUEUE_LOG(lang::log::PRIORITY_DEBUG, "Transaction %s is under way elsewhere", id.c_str());
      continue;
    }
    std::string const text = entry.second.toString();
    QUEUE_LOG(lang::log::PRIORITY_DEBUG, "Recovering transaction: %s\n%s", id.c_str(), text.c_str());
    try {
      lang::Ptr<PaymentTransaction> const loaded(new PaymentTransaction(*this, id, entry.second));
      m_transactions.push_back(loaded);
      m_resumable.push_back(loaded);
    } catch (std::exception const& e) {
      // Left in the record as it is; the others still load.
      QUEUE_LOG(lang::log::PRIORITY_ERROR, "Skipping unreadable transaction %s: %s", id.c_str(), e.what());
      m_claims.release(id);
    }
  }
}

// Both change this queue's own entry only, read and written under one accessor:
// what other processes saved meanwhile stays.
void PaymentQueue::saveTransaction(PaymentTransaction& transaction) {
  QUEUE_TRACE("saveTransaction");
  util::RegistryAccessor accessor;
  std::string const& id = transaction.getId();
  // Its entry becomes visible to other starts now: claimed first.
  if (!m_claims.claim(id))
    QUEUE_LOG(lang::log::PRIORITY_WARNING, "Transaction %s is saved while another queue holds it", id.c_str());
  util::JSON record = readRecoveryData();
  if (record.isNull()) record = std::map<std::string, util::JSON>();
  util::JSON& saved = record[id];
  saved = transaction.toJSON();
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "Saving transaction: %s\n%s", id.c_str(), saved.toString().c_str());
  writeRecoveryData(record);
  if (accessor.write()) {
    m_unsaved.erase(id);
  } else {
    m_unsaved.insert(id);
  }
}

bool PaymentQueue::waitsForSave(PaymentTransaction& transaction) {
  if (!m_unsaved.count(transaction.getId())) return false;
  QUEUE_LOG(lang::log::PRIORITY_ERROR, "Transaction %s could not be saved: nothing sent, tried again later",
            transaction.getId().c_str());
  transaction.connectionError();
  return true;
}

void PaymentQueue::removeTransaction(PaymentTransaction* transaction) {
  QUEUE_TRACE("removeTransaction");
  lang::Ptr<PaymentTransaction> const held(transaction);
  util::RegistryAccessor accessor;
  util::JSON record = readRecoveryData();
  if (record.isNull()) record = std::map<std::string, util::JSON>();
  std::string const id = transaction->getId();
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "removing transaction: %s => %s", id.c_str(),
            record.has(id) ? record.get(id).toString().c_str() : "null");
  m_transactions.erase(std::remove(m_transactions.begin(), m_transactions.end(), transaction), m_transactions.end());
  if (!hasTransaction(id)) m_unsaved.erase(id);
  m_resumable.erase(std::remove(m_resumable.begin(), m_resumable.end(), transaction), m_resumable.end());
  // An entry another queue holds under the same id is its own. Without the
  // registry's lock the read may be stale: no claim is taken on it.
  bool const mine = m_claims.holds(id) || (accessor.holdsFileLock() && record.hasObject(id) && m_claims.claim(id));
  if (mine && record.hasObject(id)) {
    record.remove(id);
    writeRecoveryData(record);
  }
  if (!hasTransaction(id)) m_claims.release(id);
}

bool PaymentQueue::hasTransaction(std::string const& id) const {
  for (lang::Ptr<PaymentTransaction> const& t : m_transactions)
    if (t->getId() == id) return true;
  return false;
}

// ---- start-up and purchases

void PaymentQueue::restart() {
  QUEUE_TRACE("restart");
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "restarting interrupted transactions");
  std::vector<lang::Ptr<PaymentTransaction>> transactions;
  transactions.swap(m_resumable);
  for (lang::Ptr<PaymentTransaction> const& transaction : transactions)
    if (holds(transaction.ptr())) send(*transaction, "restart", [&transaction] { transaction->restart(); });
  std::weak_ptr<PaymentQueue*> const anchor = m_anchor;
  m_handler.availableLimit([anchor](float limit) {
    std::shared_ptr<PaymentQueue*> const self = anchor.lock();
    if (self && *self) (*self)->purchaseLimitFetched(limit);
  });
}

void PaymentQueue::purchaseLimitFetched(float limit) {
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "purchaseLimitFetched : %0.2f", static_cast<double>(limit));
  m_limit = limit;
  bool const available = limit > 0;
  vnt::runOnMainThread(this, [this, available] { m_listener.onPaymentQueueInitialized(available); });
}

std::string PaymentQueue::startPurchase(PaymentProvider* provider, Catalog::Product const& product) {
  QUEUE_TRACE("startPurchase");
  lang::Ptr<PaymentTransaction> const transaction(new PaymentTransaction(*this, provider->getName(), product));
  transaction->setAccount(m_handler.account());
  m_transactions.push_back(transaction);
  std::string const id = provider->startPurchase(*transaction);
  if (!id.empty()) transaction->setId(id);
  return transaction->getId();
}

PaymentProvider& PaymentQueue::getProvider(std::string const&) {
  QUEUE_TRACE("getProvider");
  return m_provider;
}

// ---- what the transactions ask

void PaymentQueue::setToPurchased(PaymentTransaction& transaction) {
  QUEUE_TRACE("setToPurchased");
  if (waitsForSave(transaction)) return;
  m_handler.validate(transaction, resultCallback(&PaymentQueue::close));
}

void PaymentQueue::setToPending(PaymentTransaction& transaction) {
  QUEUE_TRACE("setToPending");
  m_handler.pending(transaction, resultCallback(&PaymentQueue::pending));
}

void PaymentQueue::setToConfirmed(PaymentTransaction& transaction) {
  QUEUE_TRACE("setToConfirmed");
  if (waitsForSave(transaction)) return;
  PurchaseInfo::PurchaseStatus const status = transaction.getPurchaseStatus();
  if (status == PurchaseInfo::PURCHASE_FAILED || status == PurchaseInfo::PURCHASE_CANCELED) {
    m_handler.fail(transaction, resultCallback(&PaymentQueue::close));
  } else {
    m_handler.confirm(transaction, resultCallback(&PaymentQueue::close));
  }
}

void PaymentQueue::reportStatus(PaymentTransaction& transaction) {
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "reportStatus(%s)",
            Purchase::statusToString(transaction.getPurchaseStatus()).c_str());
  Purchase const purchase(transaction.getPurchaseStatus(), transaction.getProduct().getId(), transaction.getId(),
                          transaction.getReceiptId(), transaction.getPurchaseId(), transaction.getVoucherId());
  vnt::runOnMainThread(this, [this, purchase] { m_listener.onPaymentTransactionUpdated(purchase); });
}

void PaymentQueue::finishTransaction(PaymentTransaction& transaction) {
  QUEUE_TRACE("finishTransaction");
  getProvider(transaction.getProviderName()).finishPurchase(transaction);
  // Never at once: the transaction's own event, or a walk of the list, may still run.
  lang::Ptr<PaymentTransaction> const held(&transaction);
  vnt::runOnMainThread(this, [this, held] { removeTransaction(held.ptr()); });
}

// ---- the handler's verdicts

PurchaseHandler::ResultCallback PaymentQueue::resultCallback(
    void (PaymentQueue::*result)(lang::Ptr<PaymentTransaction> const&, TransactionStatus, float)) {
  std::weak_ptr<PaymentQueue*> const anchor = m_anchor;
  return [anchor, result](lang::Ptr<PaymentTransaction> transaction, TransactionStatus status, float limit) {
    std::shared_ptr<PaymentQueue*> const self = anchor.lock();
    if (self && *self) ((*self)->*result)(transaction, status, limit);
  };
}

bool PaymentQueue::holds(PaymentTransaction const* transaction) const {
  for (lang::Ptr<PaymentTransaction> const& t : m_transactions)
    if (t.ptr() == transaction) return true;
  return false;
}

void PaymentQueue::send(PaymentTransaction& transaction, char const* event, std::function<void()> const& fn) {
  // Moving on its own: a later restart would repeat the step it is now in.
  m_resumable.erase(std::remove(m_resumable.begin(), m_resumable.end(), &transaction), m_resumable.end());
  try {
    fn();
  } catch (statemap::SmcException const& e) {
    // A repeated store result, a verdict that comes late: nothing to do with it.
    QUEUE_LOG(lang::log::PRIORITY_WARNING, "%s not taken by transaction %s: %s", event, transaction.getId().c_str(),
              e.what());
  } catch (std::exception const& e) {
    QUEUE_LOG(lang::log::PRIORITY_ERROR, "%s failed for transaction %s: %s", event, transaction.getId().c_str(),
              e.what());
  }
}

void PaymentQueue::checkLimit(float limit) {
  if (limit <= 0) vnt::runOnMainThread(this, [this] { m_listener.onPurchaseLimitExceeded(); });
}

void PaymentQueue::close(lang::Ptr<PaymentTransaction> const& transaction, TransactionStatus status, float limit) {
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "close(%d, %0.2f)", static_cast<int>(status), static_cast<double>(limit));
  m_limit = limit;
  if (!holds(transaction.ptr())) return;
  PaymentTransaction& t = *transaction;
  switch (status) {
    case TRANSACTION_CONNECTION_ERROR:
    // Too many requests: wait like after a connection error, then ask again.
    case TRANSACTION_TOO_MANY_REQUESTS:
      send(t, "connectionError", [&t] { t.connectionError(); });
      return;
    case TRANSACTION_ACCEPTED:
      if (t.getPurchaseStatus() == PurchaseInfo::PURCHASE_WAITING) t.setPurchaseStatus(PurchaseInfo::PURCHASE_SUCCEEDED);
      send(t, "close", [&t] { t.close(t.getPurchaseStatus()); });
      checkLimit(limit);
      return;
    default:
      send(t, "close", [&t] { t.close(PurchaseInfo::PURCHASE_FAILED); });
      return;
  }
}

void PaymentQueue::pending(lang::Ptr<PaymentTransaction> const& transaction, TransactionStatus status, float limit) {
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "pending (%d, %f)", static_cast<int>(status), static_cast<double>(limit));
  m_limit = limit;
  if (!holds(transaction.ptr())) return;
  PaymentTransaction& t = *transaction;
  switch (status) {
    case TRANSACTION_CONNECTION_ERROR:
    case TRANSACTION_TOO_MANY_REQUESTS:
      send(t, "connectionError", [&t] { t.connectionError(); });
      return;
    case TRANSACTION_REJECTED:
      send(t, "close", [&t] { t.close(PurchaseInfo::PURCHASE_FAILED); });
      return;
    default:
      send(t, "accept", [&t] { t.accept(); });
      checkLimit(limit);
      return;
  }
}

// ---- what the store reports

void PaymentQueue::onProviderPurchaseDone(PaymentProvider* provider, ProviderPurchase const& purchase) {
  QUEUE_TRACE("onProviderPurchaseDone");
  std::string const& storeId = purchase.getTransactionId();
  PaymentTransaction* transaction = nullptr;
  if (provider->hasReliableTransactionId() && !storeId.empty()) {
    transaction = findTransactionByTxId(provider, storeId);
  } else {
    // An empty store id names no transaction: the product decides, a purchase
    // still waiting for the store before one under verification.
    if (!storeId.empty()) transaction = findTransactionByProviderTxId(provider, storeId);
    if (!transaction)
      transaction = findTransactionByProductId(provider, purchase.getProduct().getId(), {PURCHASING, PENDING, PENDING_ACCEPTED});
    if (!transaction) transaction = findTransactionByProductId(provider, purchase.getProduct().getId(), {CONFIRMING});
  }
  if (transaction) {
    int const state = transaction->getState();
    if (state == CONFIRMING) {
      // The receipt is being verified: only its status is told again.
      reportStatus(*transaction);
      return;
    }
    if (state != PURCHASING && state != PENDING && state != PENDING_ACCEPTED) {
      // Its store result is in already. An id the store vouches for names this
      // very purchase: its outcome has been told, and telling it again could
      // grant it twice.
      QUEUE_LOG(lang::log::PRIORITY_DEBUG, "transaction '%s' receipt already received", transaction->getId().c_str());
      if (!provider->hasReliableTransactionId() || storeId.empty()) reportStatus(*transaction);
      return;
    }
  } else {
    lang::Ptr<PaymentTransaction> const created(new PaymentTransaction(*this, provider->getName(), purchase.getProduct()));
    // Reported by the store without a purchase of ours: the player signed in now bought it.
    created->setAccount(m_handler.account());
    m_transactions.push_back(created);
    transaction = created.ptr();
  }
  PaymentTransaction& t = *transaction;
  t.setPurchaseStatus(purchase.getStatus());
  QUEUE_LOG(lang::log::PRIORITY_DEBUG, "onProviderPurchaseDone: transaction => %s", t.toJSON().toString().c_str());
  switch (purchase.getStatus()) {
    case PurchaseInfo::PURCHASE_SUCCEEDED:
    case PurchaseInfo::PURCHASE_RESTORED:
      send(t, "confirm", [&t, &purchase] { t.confirm(purchase.getStatus(), purchase.getTransactionId(), purchase.getReceiptData()); });
      return;
    case PurchaseInfo::PURCHASE_PENDING:
      reportStatus(t);
      return;
    default:
      send(t, "fail", [&t, &purchase] { t.fail(purchase.getStatus(), purchase.getTransactionId(), purchase.getReceiptData()); });
      return;
  }
}

void PaymentQueue::onProviderPurchaseUIDismissed(PaymentProvider* provider, std::string const& productId) {
  QUEUE_TRACE("onProviderPurchaseUIDismissed");
  PaymentTransaction* const transaction = findTransactionByProductId(provider, productId, {PURCHASING});
  if (!transaction) {
    QUEUE_LOG(lang::log::PRIORITY_WARNING, "onProviderPurchaseUIDismissed: transaction (%s, %s) not found",
              provider->getName().c_str(), productId.c_str());
    return;
  }
  send(*transaction, "uiDismissed", [transaction] { transaction->uiDismissed(); });
}

// ---- lookups: the first transaction of the provider that matches

PaymentTransaction* PaymentQueue::findTransactionByTxId(PaymentProvider const* provider, std::string const& id) {
  QUEUE_TRACE("findTransactionByTxId");
  std::string const name = provider->getName();
  for (lang::Ptr<PaymentTransaction> const& t : m_transactions)
    if (t->getProviderName() == name && t->getId() == id) return t.ptr();
  return nullptr;
}

PaymentTransaction* PaymentQueue::findTransactionByProviderTxId(PaymentProvider const* provider,
                                                                std::string const& id) {
  QUEUE_TRACE("findTransactionByProviderTxId");
  std::string const name = provider->getName();
  for (lang::Ptr<PaymentTransaction> const& t : m_transactions)
    if (t->getProviderName() == name && t->getPurchaseId() == id) return t.ptr();
  return nullptr;
}

PaymentTransaction* PaymentQueue::findTransactionByProductId(PaymentProvider const* provider,
                                                             std::string const& productId,
                                                             std::set<int> const& states) {
  QUEUE_TRACE("findTransactionByProductId");
  std::string const name = provider->getName();
  for (lang::Ptr<PaymentTransaction> const& t : m_transactions)
    if (t->getProviderName() == name && t->getProduct().getId() == productId && states.count(t->getState()))
      return t.ptr();
  return nullptr;
}

}  // namespace payment
}  // namespace vnt
