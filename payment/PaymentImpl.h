#pragma once

// SDK-internal: games do not include this header.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lang/Ptr.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentQueueListener.h"
#include "payment/PurchaseCallback.h"
#include "payment/TransactionClaims.h"
#include "vnt/Payment.h"

namespace util {
class JSON;
}

namespace vnt {

class IdentityBase;
class ServiceWorkers;
class Wallet;

namespace payment {
class PaymentBroker;
class PaymentQueue;
class PurchaseHandler;
}  // namespace payment

// The payment service's state and wiring. Host's thread only. The catalogs, the
// wallet and the broker run their own workers and call back on the host's
// thread; a wallet replaced by one of another provider is kept until the
// consumes it runs have answered, or until this object goes. The code, gift and
// reward requests run on a released worker kit (core/ServiceWorkers.h) that
// this object lets go of in its destructor: it never waits for them, and their
// answers are dropped. Results for the game are queued under this object (or
// that kit) and dropped by its destructor.
class Payment::Impl final : public payment::PaymentQueueListener {
 public:
  // Local mode.
  Impl(std::string const& catalogJson, std::string const& providerName);
  // Account mode; `identity` is not null.
  Impl(Identity* identity, std::string const& clientId, std::string const& providerName, bool cloud);
  ~Impl();

  int initialize(SuccessCallback onSuccess, ErrorCallback onError, PurchaseStatusCallback onPurchase);
  bool isInitialized() const { return m_initialized; }
  bool isEnabled();
  int getCapabilities() const { return m_capabilities; }
  std::string getProviderName() const;
  std::string const& getProviderNameGiven() const { return m_providerName; }
  float getPurchaseLimit() const;
  std::vector<Catalog::Product> getCatalog() const;
  static std::vector<Catalog::Product> getCachedCatalog(std::string const& clientId, std::string const& providerName);
  int fetchCatalog(SuccessCallback onSuccess, ErrorCallback onError);

  int fetchWallet(SuccessCallback onSuccess, ErrorCallback onError);
  std::vector<Wallet::Balance> getBalances() const;
  std::vector<Wallet::Voucher> getVouchers() const;
  int consumeVoucher(Wallet::Voucher const& voucher, SuccessCallback onSuccess, ErrorCallback onError);
  int moveWallet(Identity& source, SuccessCallback onSuccess, ErrorCallback onError);
  void setVoucherConsumedCallback(VoucherConsumedCallback const& callback) { m_consumedCallback = callback; }

  int purchaseProduct(Catalog::Product const& product, PurchaseStatusCallback const& onSuccess,
                      PurchaseErrorCallback const& onError, std::string& transactionId,
                      PurchaseStatusCallback const& onStatus);
  // Starts the purchase of the provider catalog's product: its transaction id,
  // or `productId` itself (PURCHASE_FAILED told at once) when there is none.
  std::string buy(std::string const& productId);
  int restorePurchases(SuccessCallback const& onSuccess, ErrorCallback const& onError,
                       PurchaseStatusCallback const& onPurchase);

  int verifyCode(std::string const& code, SuccessCallback const& onSuccess, ErrorCallback const& onError);
  int redeemCode(std::string const& code, RedeemCallback const& onSuccess, ErrorCallback const& onError);
  int sendGift(std::string const& giftId, std::string const& targetAccountId, SuccessCallback const& onSuccess,
               ErrorCallback const& onError);
  int verifyReward(std::string const& rewardId, RewardCallback const& onSuccess, ErrorCallback const& onError);
  std::vector<Catalog::Product> getRewards() const;

  // The outcome tables of the code, gift and reward replies.
  // A code reply's "result" as an error status (0 for "OK"); -30 without one.
  static int parseCodeResponse(std::string const& body);
  // The id of the reply's "voucher" object; "" without one.
  static std::string parseVoucherData(util::JSON const& body);
  static int parseGiftResponse(std::string const& result);

  // The provider's restore completions.
  void onProviderRestoreDone(std::vector<std::string> const& ids);
  void onProviderRestoreFailed();

  // PaymentQueueListener
  void onPaymentQueueInitialized(bool limitAvailable) override;
  void onPaymentTransactionUpdated(payment::Purchase const& purchase) override;
  void onPurchaseLimitExceeded() override;

  // The provider's initialisation outcome (also the end of a catalog reload).
  void onProviderInitializationDone(payment::PaymentProvider* provider, payment::PaymentProviderStatus status);

  // For tests.
  payment::PaymentProvider* getProvider() const { return m_provider.ptr(); }
  payment::PaymentQueue* getQueue() const { return m_queue.ptr(); }
  Wallet* getWallet() const { return m_wallet.get(); }
  bool hasPurchaseCallbacks(std::string const& transactionId) const {
    return m_purchaseCallbacks.count(transactionId) > 0;
  }
  // Code kits not yet deleted: those of live services, and those of services
  // gone whose last worker has not ended.
  static int codeWorkersAlive();
  // Puts `make`'s provider (on this service's catalog) in place of the one built
  // by the constructor, with a new queue; before initialize.
  void replaceProvider(std::function<payment::PaymentProvider*(Catalog&)> const& make);

 private:
  void construct(std::string const& providerName);
  // `fn` through the anchor: dropped once this object is gone.
  template <class... Args>
  std::function<void(Args...)> guarded(
      typename std::common_type<std::function<void(Impl&, Args...)>>::type const& fn) {
    std::weak_ptr<Impl*> const anchor = m_anchor;
    return [anchor, fn](Args... args) {
      std::shared_ptr<Impl*> const self = anchor.lock();
      if (self && *self) fn(**self, args...);
    };
  }
  void initializePaymentProvider();
  void initializeProvider();
  void onPaymentError(int status, std::string const& message);
  void onPaymentProviderSelected(std::string const& name);
  // `account`: the one whose wallet the fetch read.
  void onInitializeCompleted(SuccessCallback const& onSuccess, ErrorCallback const& onError,
                             std::string const& account);
  void saveCatalog();
  void onCatalogReloadSuccess(SuccessCallback const& callback);
  void onCatalogReloadError(ErrorCallback const& callback, int status, std::string const& message);

  void onPurchaseStatusChanged(payment::Purchase const& purchase);

  // Restore of earlier purchases.
  void startRestore();
  void completeRestore(bool ok);
  void onRestoreDone(bool ok);

  // Wallet completions.
  void onWalletFetched(SuccessCallback const& onSuccess, std::string const& account);
  void onWalletError(ErrorCallback const& onError, int status, std::string const& message, int code);
  // `wallet` is the one that ran the consume: the current one or a replaced one.
  void onConsumeSuccess(SuccessCallback const& onSuccess, std::string const& voucherId, Wallet& wallet);
  void onConsumeError(ErrorCallback const& onError, int status, std::string const& voucherId, int code,
                      Wallet& wallet);
  // Takes the consume out of m_consuming; a replaced wallet whose last consume
  // this was goes in a later update pass.
  void endConsume(std::string const& voucherId, Wallet& wallet);
  // Replaces the wallet by none, keeping it while its consumes run.
  void retireWallet();
  // Whether `wallet` still runs a consume.
  bool runsConsumes(Wallet const* wallet) const;
  void onMoveSuccess(SuccessCallback const& onSuccess, ErrorCallback const& onError, Identity* source);
  void onMoveError(ErrorCallback const& onError, std::string const& message, int code);
  // Settles the pending consumes of `account` (the one the wallet was just
  // read for) that no consume of this service and no other process holds.
  void recoverPendingVouchers(std::string const& account);
  // Tells the game of a consume the server carried out, then takes its id out
  // of the record; the id stays when nobody listens.
  void reportConsumed(std::string const& voucherId, std::string const& productId);
  // Runs `tell` (the game hears of a carried-out consume; may be empty), then
  // takes the id out of the record.
  void deliverConsumed(std::string const& voucherId, std::function<void()> const& tell);
  // Takes the id out of the recovery record; logged when that fails.
  void releasePendingVoucher(std::string const& voucherId);
  // Drops this process's claim on the voucher's consume once nothing here works
  // on it any more.
  void releaseVoucherClaim(std::string const& voucherId);
  std::string accountSignedIn() const;
  void startWalletFetch(SuccessCallback const& onSuccess, ErrorCallback const& onError);

  // Queues `fn` for a later update pass, dropped with this object.
  void post(std::function<void()> const& fn);

  // The worker bodies of the code, gift and reward requests: one exchange
  // under `identity`, the answer queued on `kit`.
  static void verifyRewardCode(ServiceWorkers& kit, IdentityBase& identity, std::string const& code,
                               SuccessCallback const& onSuccess, ErrorCallback const& onError);
  static void redeem(ServiceWorkers& kit, IdentityBase& identity, std::string const& code,
                     RedeemCallback const& onSuccess, ErrorCallback const& onError);
  static void sendToAnotherAccount(ServiceWorkers& kit, IdentityBase& identity, std::string const& id,
                                   std::string const& targetAccountId, SuccessCallback const& onSuccess,
                                   ErrorCallback const& onError);
  static void verifyRewardRule(ServiceWorkers& kit, IdentityBase& identity, std::string const& id,
                               RewardCallback const& onSuccess, ErrorCallback const& onError);
  // Starts `task` on the code kit; false when no worker could start (logged as
  // "Exception in <call>: ...").
  bool startCodeWorker(char const* call, std::function<void(ServiceWorkers&, IdentityBase&)> const& task);
  bool inCloudMode() const { return m_identity && (m_capabilities & CAPABILITY_CLOUD); }

  int m_capabilities;
  bool m_initialized;
  bool m_busy;
  Identity* m_identity;  // not owned; null in local mode
  lang::Ptr<payment::PurchaseHandler> m_handler;
  lang::Ptr<payment::PaymentBroker> m_broker;
  std::unique_ptr<Catalog> m_catalog;
  std::unique_ptr<Catalog> m_rewardCatalog;
  std::unique_ptr<Wallet> m_wallet;
  std::string m_clientId;
  std::string m_providerName;
  PurchaseStatusCallback m_purchaseCallback;
  SuccessCallback m_initSuccess;
  ErrorCallback m_initError;
  SuccessCallback m_restoreSuccess;
  ErrorCallback m_restoreError;
  typedef std::pair<SuccessCallback, ErrorCallback> ReloadCallbacks;
  // Those of each fetchCatalog still running, oldest first; one is running while
  // it is not empty.
  std::deque<ReloadCallbacks> m_catalogReloadCallbacks;
  std::map<std::string, PurchaseCallback> m_purchaseCallbacks;  // by transaction id
  lang::Ptr<payment::PaymentQueue> m_queue;
  lang::Ptr<payment::PaymentProvider> m_provider;
  bool m_restoring;
  std::vector<std::string> m_restorePendingIds;
  std::vector<std::string> m_restoreSeenIds;
  // Voucher ids whose consume a wallet still runs (retries included), with that
  // wallet; their own answer settles them, not the recovery.
  std::multimap<std::string, Wallet const*> m_consuming;
  // Wallets of an earlier provider that still run consumes.
  std::vector<std::unique_ptr<Wallet>> m_retiredWallets;
  // Voucher ids whose consume this service runs or reports: claimed among the
  // processes on the data folder (under "voucher:<id>"), so that the recovery of
  // another process leaves them alone. A claim ends with the process.
  payment::TransactionClaims m_voucherClaims;
  // Voucher ids of a carried-out consume whose report is queued for the game.
  std::set<std::string> m_reporting;
  VoucherConsumedCallback m_consumedCallback;
  // Released by the destructor; deletes itself after its last worker.
  ServiceWorkers* m_codeWorkers;
  // Cleared by the destructor: a provider result that comes later finds no service.
  std::shared_ptr<Impl*> m_anchor;
};

}  // namespace vnt
