#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lang/Ptr.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentQueueListener.h"
#include "vnt/Payment.h"

namespace vnt {

class Wallet;

namespace payment {
class PaymentBroker;
class PaymentQueue;
class PurchaseHandler;
}  // namespace payment

// The payment service's state and wiring. Host's thread only; no worker of its
// own (the catalogs, the wallet and the broker run theirs and call back on the
// host's thread). Results for the game are queued under this object and dropped
// by its destructor.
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
  void onInitializeCompleted(SuccessCallback const& onSuccess, ErrorCallback const& onError);
  void saveCatalog();
  void onCatalogReloadSuccess();
  void onCatalogReloadError(int status, std::string const& message);

  // Restore of earlier purchases.
  void startRestore();
  void onProviderRestoreDone(std::vector<std::string> const& ids);
  void onProviderRestoreFailed();
  void completeRestore(bool ok);
  void onRestoreDone(bool ok);

  // Wallet completions.
  void onWalletFetched(SuccessCallback const& onSuccess);
  void onWalletError(ErrorCallback const& onError, int status, std::string const& message, int code);
  void onConsumeSuccess(SuccessCallback const& onSuccess, std::string const& voucherId);
  void onConsumeError(ErrorCallback const& onError, int status, std::string const& voucherId, int code);
  void onMoveSuccess(SuccessCallback const& onSuccess, ErrorCallback const& onError, Identity* source);
  void onMoveError(ErrorCallback const& onError, std::string const& message, int code);
  void recoverPendingVouchers();
  void startWalletFetch(SuccessCallback const& onSuccess, ErrorCallback const& onError);

  // Queues `fn` for a later update pass, dropped with this object.
  void post(std::function<void()> const& fn);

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
  std::pair<SuccessCallback, ErrorCallback> m_catalogReloadCallbacks;
  lang::Ptr<payment::PaymentQueue> m_queue;
  lang::Ptr<payment::PaymentProvider> m_provider;
  bool m_reloadingCatalog;
  bool m_restoring;
  std::vector<std::string> m_restorePendingIds;
  std::vector<std::string> m_restoreSeenIds;
  // Cleared by the destructor: a provider result that comes later finds no service.
  std::shared_ptr<Impl*> m_anchor;
};

}  // namespace vnt
