/*
 * Runs the steps that store providers share and carries their results to the payment service.
 * initialize fetches the catalog, keeps its products and then has the subclass's
 * initializeProvider prepare the store, which ends in initializationDone. Initialisation and
 * restore results are queued under the provider for a later update pass, while purchase results go
 * straight to the listener, so that has to be set before a purchase starts. A result with nobody
 * set to hear it is logged as an error and dropped.
 */
#include "payment/PaymentProvider.h"

#include "lang/Event.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "payment/PaymentProviderFactory.h"
#include "payment/PaymentProviderPurchaseListener.h"
#include "vnt/MainThread.h"
#include "vnt/payment/ProviderPurchase.h"

namespace vnt {
namespace payment {

namespace {

std::string s_context;  // host's thread

void setContext(std::string const& context) { s_context = context; }

// Listens for the whole life of the process; never released, so no exit-time
// destructor races the event tables.
lang::Ptr<lang::event::Link>* const s_contextLink =
    new lang::Ptr<lang::event::Link>(lang::event::listen(PaymentProviderListener::PAYMENT_CONTEXT, &setContext));

}  // namespace

// Calls the pure virtual getName(), so it must not be used in the constructor or destructor; the
// constructor logs under a fixed tag instead.
#define PROVIDER_LOG(priority, ...) LANG_LOG(getName().c_str(), priority, __VA_ARGS__)

PaymentProvider::PaymentProvider(Catalog& catalog)
    : m_catalog(catalog),
      m_purchaseListener(nullptr),
      m_identity(nullptr),
      m_anchor(std::make_shared<PaymentProvider*>(this)) {
  LANG_LOG("PaymentProvider", lang::log::PRIORITY_DEBUG, "PaymentProvider(), Catalog service = %p",
           static_cast<void*>(&catalog));
}

PaymentProvider::~PaymentProvider() {
  *m_anchor = nullptr;
  // A provider freed without removeProvider must not stay findable.
  PaymentProviderFactory::removeProvider(this);
  // The queued initialisation and restore results capture a bare `this`, so they must be cancelled
  // before the object goes.
  vnt::cancelPendingCallbacks(this);
}

int PaymentProvider::getRestoreType() {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "getRestoreType");
  throw lang::Exception(lang::Format("Restore not supported for '{0}'", getName()));
}

bool PaymentProvider::hasReliableTransactionId() { return false; }

bool PaymentProvider::validReceipt(PaymentTransaction const&) { return true; }

bool PaymentProvider::isEnabled() { return true; }

void PaymentProvider::restorePurchases() {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "restorePurchases");
  throw lang::Exception(lang::Format("Restore not supported for '{0}'", getName()));
}

void PaymentProvider::initialize(IdentityBase* identity, InitializationCallback callback) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "initialize");
  m_identity = identity;
  m_initializationCallback = callback;
  // The fetch is the catalog's and is not cancelled by the destructor's cancelPendingCallbacks, so
  // its handlers hold only this weak anchor, never `this`.
  std::weak_ptr<PaymentProvider*> const anchor = m_anchor;
  m_catalog.fetch(
      getName(),
      [anchor](std::vector<Catalog::Product>& products) {
        std::shared_ptr<PaymentProvider*> const self = anchor.lock();
        if (self && *self) (*self)->catalogLoaded(products);
      },
      [anchor](std::string const& message) {
        std::shared_ptr<PaymentProvider*> const self = anchor.lock();
        if (self && *self) (*self)->catalogLoadingFailed(message);
      });
}

void PaymentProvider::catalogLoaded(std::vector<Catalog::Product> const& products) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "catalogLoaded");
  m_products = products;
  initializeProvider();
}

void PaymentProvider::catalogLoadingFailed(std::string const& message) {
  LANG_LOG("PaymentProvider", lang::log::PRIORITY_DEBUG, "failed to load catalog: '%s'", message.c_str());
  // initializeProvider is skipped, and m_products keeps what it held: nothing after a first load,
  // the earlier products after a failed reload.
  initializationDone(PROVIDER_CATALOG_FAILED);
}

std::vector<Catalog::Product> const& PaymentProvider::getCatalog() const {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "getCatalog");
  return m_products;
}

void PaymentProvider::setCatalog(std::vector<Catalog::Product> const& products) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "setCatalog");
  m_products = products;
}

void PaymentProvider::setPurchaseListener(PaymentProviderPurchaseListener* listener) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "setPurchaseListener");
  m_purchaseListener = listener;
}

// Both callbacks are set first because a provider may report from within restorePurchases. When
// that throws, as the base version does, they stay set until the next restore replaces them.
void PaymentProvider::restore(RestoreDoneCallback onDone, RestoreFailedCallback onFailed) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "restore");
  m_restoreDone = onDone;
  m_restoreFailed = onFailed;
  restorePurchases();
}

// Gives out the shared variable itself: its text changes with the next context event, and a write
// through the reference is seen by every provider.
std::string& PaymentProvider::getContext() { return s_context; }

void PaymentProvider::initializationDone(PaymentProviderStatus status) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "initializationDone");
  if (!m_initializationCallback) {
    PROVIDER_LOG(lang::log::PRIORITY_ERROR, "callback not set");
    return;
  }
  // The queued call uses this copy, so an initialize that replaces the member before the update
  // pass does not redirect a result already on its way.
  InitializationCallback const callback = m_initializationCallback;
  vnt::runOnMainThread(this, [this, callback, status] { callback(this, status); });
}

void PaymentProvider::purchaseDone(Catalog::Product const& product, Payment::Info::PurchaseStatus status,
                                   std::string const& transactionId,
                                   std::map<std::string, std::string> const& receiptData) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "purchaseDone");
  if (!m_purchaseListener) {
    PROVIDER_LOG(lang::log::PRIORITY_ERROR, "purchase listener not set");
    return;
  }
  // Not queued: a result reported during startPurchase reaches the payment queue before that call
  // has returned the store's id. The ProviderPurchase is a temporary, so the listener must copy
  // what it keeps.
  m_purchaseListener->onProviderPurchaseDone(this, ProviderPurchase(status, product, transactionId, receiptData));
}

void PaymentProvider::purchaseFailed(Catalog::Product const& product, Payment::Info::PurchaseStatus status) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "purchaseFailed");
  if (!m_purchaseListener) {
    PROVIDER_LOG(lang::log::PRIORITY_ERROR, "purchase listener not set");
    return;
  }
  // No store id or receipt is passed, so the payment queue has to match by product: first a
  // purchase still waiting for the store, then one whose receipt is being verified.
  m_purchaseListener->onProviderPurchaseDone(this, ProviderPurchase(status, product));
}

void PaymentProvider::uiDismissed(std::string const& productId) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "uiDismissed");
  if (!m_purchaseListener) {
    PROVIDER_LOG(lang::log::PRIORITY_ERROR, "purchase listener not set");
    return;
  }
  m_purchaseListener->onProviderPurchaseUIDismissed(this, productId);
}

void PaymentProvider::restoreDone(std::vector<std::string> const& productIds) {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "restoreDone");
  if (!m_restoreDone) {
    PROVIDER_LOG(lang::log::PRIORITY_ERROR, "callback not set");
    return;
  }
  RestoreDoneCallback const callback = m_restoreDone;
  vnt::runOnMainThread(this, [this, callback, productIds] { callback(this, productIds); });
}

void PaymentProvider::restoreFailed() {
  PROVIDER_LOG(lang::log::PRIORITY_DEBUG, "restoreFailed");
  if (!m_restoreFailed) {
    PROVIDER_LOG(lang::log::PRIORITY_ERROR, "callback not set");
    return;
  }
  RestoreFailedCallback const callback = m_restoreFailed;
  vnt::runOnMainThread(this, [this, callback] { callback(this); });
}

}  // namespace payment
}  // namespace vnt
