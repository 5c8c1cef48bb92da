#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "payment/PaymentProviderPurchaseListener.h"
#include "payment/PaymentTransactionListener.h"
#include "payment/PurchaseHandler.h"
#include "payment/TransactionClaims.h"
#include "vnt/Catalog.h"

namespace util {
class JSON;
}

namespace vnt {
namespace payment {

class PaymentProvider;
class PaymentQueueListener;
class PaymentTransaction;

// The purchase transactions of one payment service, driven from the store's
// answer through the handler's verdict to the end with the store. Unfinished
// transactions are kept in the registry ("com.velko.payment" "recovery") and
// resumed at the next start. Several queues (a game started twice on one data
// folder) share the record: each claims the entries it works on (see
// TransactionClaims), saves and removes only its own, and loads only those no
// live queue holds.
//
// Host's thread only (the local handler's verdict arrives on its worker while the
// host's thread waits inside setToPurchased). Reports to the listener and
// removals are queued for a later update pass and dropped with the queue. An
// event that a transaction's state does not take is logged and goes no further.
// The listener, provider and handler must outlive the queue.
class PaymentQueue : public lang::Object, public PaymentTransactionListener, public PaymentProviderPurchaseListener {
 public:
  PaymentQueue(PaymentQueueListener& listener, PaymentProvider& provider, PurchaseHandler& handler);
  ~PaymentQueue() override;

  // Adds the transactions of the recovery record that this queue does not hold
  // yet and no other live queue has claimed; those it holds carry on as they
  // are, so a step under way is never sent twice, here or in another process.
  // An entry that does not read is logged, skipped and left in the record; one
  // bought by an account other than the handler's is left there for a start
  // under that account.
  void loadRecoveryData();
  // Resumes the transactions loaded since the last restart that no event has
  // moved since, then asks the handler for the purchase limit.
  void restart();
  // A new transaction in Purchasing, started with the provider, bought by the
  // handler's account: its id (the provider's id for the purchase when it gives
  // one).
  std::string startPurchase(PaymentProvider* provider, Catalog::Product const& product);
  float getPurchaseLimit() const { return m_limit; }
  // Whether a transaction of that id is under way in this queue.
  bool hasTransaction(std::string const& id) const;

  // PaymentTransactionListener
  void saveTransaction(PaymentTransaction& transaction) override;
  void finishTransaction(PaymentTransaction& transaction) override;
  void setToPurchased(PaymentTransaction& transaction) override;
  void setToPending(PaymentTransaction& transaction) override;
  void setToConfirmed(PaymentTransaction& transaction) override;
  void reportStatus(PaymentTransaction& transaction) override;

  // PaymentProviderPurchaseListener
  void onProviderPurchaseUIDismissed(PaymentProvider* provider, std::string const& productId) override;
  void onProviderPurchaseDone(PaymentProvider* provider, ProviderPurchase const& purchase) override;

  // The transactions held now (for tests).
  std::vector<lang::Ptr<PaymentTransaction>> const& getTransactions() const { return m_transactions; }

 private:
  void purchaseLimitFetched(float limit);
  void close(lang::Ptr<PaymentTransaction> const& transaction, TransactionStatus status, float limit);
  void pending(lang::Ptr<PaymentTransaction> const& transaction, TransactionStatus status, float limit);
  void checkLimit(float limit);
  PurchaseHandler::ResultCallback resultCallback(
      void (PaymentQueue::*result)(lang::Ptr<PaymentTransaction> const&, TransactionStatus, float));
  // Runs a transaction event; one its state does not take is logged, not thrown.
  void send(PaymentTransaction& transaction, char const* event, std::function<void()> const& fn);
  bool holds(PaymentTransaction const* transaction) const;

  PaymentProvider& getProvider(std::string const& name);
  void removeTransaction(PaymentTransaction* transaction);
  PaymentTransaction* findTransactionByTxId(PaymentProvider const* provider, std::string const& id);
  PaymentTransaction* findTransactionByProviderTxId(PaymentProvider const* provider, std::string const& id);
  PaymentTransaction* findTransactionByProductId(PaymentProvider const* provider, std::string const& productId,
                                                 std::set<int> const& states);
  util::JSON readRecoveryData();
  void writeRecoveryData(util::JSON const& transactions);
  // Whether the transaction's last save failed; if so its state machine hears a
  // connection error (a retry after a while) instead of the server being asked.
  bool waitsForSave(PaymentTransaction& transaction);

  PaymentQueueListener& m_listener;
  PurchaseHandler& m_handler;
  PaymentProvider& m_provider;
  std::vector<lang::Ptr<PaymentTransaction>> m_transactions;
  // Loaded from the record and waiting for restart(); an event sent meanwhile
  // takes a transaction off this list.
  std::vector<lang::Ptr<PaymentTransaction>> m_resumable;
  float m_limit;
  // The transactions of this queue that the record names (or is about to);
  // released with the queue, their entries stay for the next start.
  TransactionClaims m_claims;
  // Transactions whose last save did not reach the registry file: their
  // verification or confirmation waits, as after a connection error, until a
  // save goes through (a crash would otherwise lose what the player paid for).
  std::set<std::string> m_unsaved;
  // Cleared by the destructor: a handler's verdict that comes later finds no queue.
  std::shared_ptr<PaymentQueue*> m_anchor;
};

}  // namespace payment
}  // namespace vnt
