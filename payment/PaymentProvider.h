#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "vnt/Catalog.h"
#include "vnt/Payment.h"
#include "vnt/payment/PaymentProviderListener.h"

namespace vnt {

class IdentityBase;

namespace payment {

class PaymentProviderPurchaseListener;
class PaymentTransaction;

// The outcome of a provider's initialisation.
enum PaymentProviderStatus {
  PROVIDER_READY = 0,
  PROVIDER_CATALOG_FAILED = 3,
  PROVIDER_LOGIN_CANCELED = 5,
  PROVIDER_LOGIN_FAILED = 6
};

// The payment service's link to the store that takes the player's money: loads
// the store's catalog, runs purchases and restores, and reports their results.
// Everything runs on the host's thread; initialisation and restore results are
// queued to a later update pass and dropped when the provider goes first.
class PaymentProvider : public lang::Object {
 public:
  enum Feature { FEATURE_RESTORE = 0 };

  typedef std::function<void(PaymentProvider*, PaymentProviderStatus)> InitializationCallback;
  typedef std::function<void(PaymentProvider*, std::vector<std::string> const&)> RestoreDoneCallback;
  typedef std::function<void(PaymentProvider*)> RestoreFailedCallback;

  // `catalog` must outlive the provider.
  explicit PaymentProvider(Catalog& catalog);
  ~PaymentProvider() override;

  virtual std::string getName() const = 0;
  // Starts the store's purchase of the transaction's product and returns at once:
  // the store's id of the purchase, or "". The outcome comes later (or, for an
  // immediate refusal, during the call) through purchaseDone, purchaseFailed or
  // uiDismissed.
  virtual std::string startPurchase(PaymentTransaction const& transaction) = 0;
  // The purchase was delivered; the store may close it.
  virtual void finishPurchase(PaymentTransaction const& transaction) = 0;
  // 1: restore only when the game asks. Throws lang::Exception "Restore not
  // supported for '<name>'" unless the provider restores.
  virtual int getRestoreType();
  virtual bool isFeatureAvailable(Feature feature) = 0;
  virtual bool hasReliableTransactionId();
  // Whether the provider vouches for the receipt without a server.
  virtual bool validReceipt(PaymentTransaction const& transaction);
  virtual bool isEnabled();
  // Throws lang::Exception "Restore not supported for '<name>'" unless overridden.
  virtual void restorePurchases();

  // Loads the catalog under getName(), then prepares the store; `callback` hears
  // the outcome once, in a later update pass.
  void initialize(IdentityBase* identity, InitializationCallback callback);
  std::vector<Catalog::Product> const& getCatalog() const;
  void setCatalog(std::vector<Catalog::Product> const& products);
  // `listener` (the payment queue) must outlive the provider's purchases.
  void setPurchaseListener(PaymentProviderPurchaseListener* listener);
  // Keeps the callbacks (replacing earlier ones) and starts restorePurchases;
  // what that throws reaches the caller.
  void restore(RestoreDoneCallback onDone, RestoreFailedCallback onFailed);

  // The game's last payment context (vnt::Application::setPaymentContext).
  static std::string& getContext();

 protected:
  // Prepares the store with the loaded products; ends with one initializationDone.
  virtual void initializeProvider() = 0;

  void initializationDone(PaymentProviderStatus status);
  void purchaseDone(Catalog::Product const& product, Payment::Info::PurchaseStatus status,
                    std::string const& transactionId, std::map<std::string, std::string> const& receiptData);
  void purchaseFailed(Catalog::Product const& product, Payment::Info::PurchaseStatus status);
  void uiDismissed(std::string const& productId);
  void restoreDone(std::vector<std::string> const& productIds);
  void restoreFailed();

  IdentityBase* getIdentity() const { return m_identity; }

 private:
  void catalogLoaded(std::vector<Catalog::Product> const& products);
  void catalogLoadingFailed(std::string const& message);

  friend class PaymentProviderFactory;

  std::vector<Catalog::Product> m_products;
  Catalog& m_catalog;
  PaymentProviderPurchaseListener* m_purchaseListener;
  IdentityBase* m_identity;
  InitializationCallback m_initializationCallback;
  RestoreDoneCallback m_restoreDone;
  RestoreFailedCallback m_restoreFailed;
  // Cleared by the destructor: a catalog result that comes later finds no provider.
  std::shared_ptr<PaymentProvider*> m_anchor;
};

}  // namespace payment
}  // namespace vnt
