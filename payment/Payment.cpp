/*
 * Drives one payment provider through initialisation, catalog reloads, purchases and restores, and
 * posts the outcomes to the app's callbacks on the main thread. Payment is a thin front that
 * forwards to Impl, which holds the provider, queue, purchase handler, catalogs and wallet.
 * Initialisation goes from the provider's start to onPaymentProviderSelected and on to a restore
 * or a wallet fetch; until m_initialized is set, purchases, reloads and restores are refused.
 * m_busy keeps initialisation and requested restores from overlapping. Purchase updates enter at
 * onPaymentTransactionUpdated, which also counts off a running restore, and find their callbacks
 * by transaction id.
 */
#include "vnt/Payment.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>

#include "core/ServiceWorkers.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "payment/CloudPurchaseHandler.h"
#include "payment/LocalPurchaseHandler.h"
#include "payment/PaymentBroker.h"
#include "payment/PaymentImpl.h"
#include "payment/PaymentProviderFactory.h"
#include "payment/PaymentQueue.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/MainThread.h"
#include "vnt/Wallet.h"
#include "vnt/payment/Purchase.h"

namespace vnt {

// Cached catalogs are stored in the registry under this name, so changing it makes those already
// saved unreachable.
std::string const PAYMENT_REGISTRY_SECTION = "com.velko.payment";

namespace {

char const* const TAG = "Cirrant/Payment";

#define PAYMENT_LOG(priority, ...) LANG_LOG(TAG, priority, __VA_ARGS__)
// Wraps the detail in a std::string so that literals and strings can both be passed.
#define PAYMENT_CALL(name, detail) \
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s : (%s)", name, std::string(detail).c_str())

// Code kits not yet deleted, for tests of the deferred delete.
std::atomic<int> s_codeWorkers(0);

// Counts the kit before it is built; the release function in ~Impl takes it off the count again
// once the kit is deleted.
ServiceWorkers* newCodeWorkers() {
  ++s_codeWorkers;
  return new ServiceWorkers(ServiceWorkers::RELEASED, TAG);
}

// One cached catalog per client and provider: client "local" with provider "shop" gives
// "local:shop". saveCatalog and getCachedCatalog must both build the key here, or saved records
// would not be found.
std::string cacheKey(std::string const& clientId, std::string const& providerName) {
  return clientId + ":" + providerName;
}

}  // namespace

// ---- construction and destruction

Payment::Impl::Impl(std::string const& catalogJson, std::string const& providerName)
    : m_capabilities(CAPABILITY_LOCAL),
      m_initialized(false),
      m_busy(false),
      m_identity(nullptr),
      m_clientId("local"),
      m_providerName(providerName),
      m_restoring(false),
      m_codeWorkers(newCodeWorkers()),
      m_anchor(std::make_shared<Impl*>(this)) {
  // This service has no identity, broker or reward catalog, and CAPABILITY_LOCAL makes
  // fetchCatalog refuse, since the catalog comes from the JSON given here. The catalog must exist
  // before construct passes it to the provider.
  m_catalog.reset(new Catalog(catalogJson));
  m_handler = new payment::LocalPurchaseHandler();
  construct(providerName);
}

Payment::Impl::Impl(Identity* identity, std::string const& clientId, std::string const& providerName, bool cloud)
    : m_capabilities(cloud ? CAPABILITY_CLOUD : 0),
      m_initialized(false),
      m_busy(false),
      m_identity(identity),
      m_rewardCatalog(new Catalog(identity, "")),
      m_clientId(clientId),
      m_providerName(providerName),
      m_restoring(false),
      m_codeWorkers(newCodeWorkers()),
      m_anchor(std::make_shared<Impl*>(this)) {
  m_catalog.reset(new Catalog(identity, clientId));
  // Only a cloud service has a broker, and only CAPABILITY_CLOUD leads to a wallet later on. The
  // handler takes a reference to the broker, so the broker is made first. A service with an
  // identity but no cloud judges its purchases locally.
  if (cloud) {
    m_broker = new payment::PaymentBroker(identity->getIdentityBase());
    m_handler = new payment::CloudPurchaseHandler(*m_broker);
  } else {
    m_handler = new payment::LocalPurchaseHandler();
  }
  construct(providerName);
}

// Called last by both constructors, because the queue takes references to the provider and the
// handler. An unknown provider leaves both m_provider and m_queue null, and the service still
// constructs; initialize then reports ERROR_PROVIDER_NOT_AVAILABLE through the error callback.
void Payment::Impl::construct(std::string const& providerName) {
  m_provider = payment::PaymentProviderFactory::getProvider(providerName, m_catalog.get());
  if (m_provider) m_queue = new payment::PaymentQueue(*this, *m_provider, *m_handler);
}

int Payment::Impl::codeWorkersAlive() { return s_codeWorkers.load(); }

// Drops the queue first because it refers to the old provider, then takes that provider out of the
// factory while its pointer is still at hand. `make` must return a provider, since the new queue
// dereferences it at once.
void Payment::Impl::replaceProvider(std::function<payment::PaymentProvider*(Catalog&)> const& make) {
  m_queue = nullptr;
  if (m_provider) payment::PaymentProviderFactory::removeProvider(m_provider.ptr());
  m_provider = make(*m_catalog);
  m_queue = new payment::PaymentQueue(*this, *m_provider, *m_handler);
}

Payment::Impl::~Impl() {
  *m_anchor = nullptr;
  // Code, gift and reward requests still running are not waited for; their
  // answers are dropped and the kit goes after the last of them.
  ServiceWorkers* const codeWorkers = m_codeWorkers;
  // The function may run after this object is gone, so it captures the kit's pointer and not
  // `this`. The count drops after the delete, so a count of 0 means that the kits are really gone.
  codeWorkers->release([codeWorkers] {
    delete codeWorkers;
    --s_codeWorkers;
  });
  // Nothing may be thrown out of a destructor, so a failing teardown step is only logged.
  try {
    // Their own destructors drop their results.
    m_wallet.reset();
    m_retiredWallets.clear();
    m_catalog.reset();
    m_rewardCatalog.reset();
    if (m_provider) payment::PaymentProviderFactory::removeProvider(m_provider.ptr());
    // Drops callbacks that post() has queued but that have not run yet; some of them capture
    // `this`.
    vnt::cancelPendingCallbacks(this);
    // The queue refers to the provider and the handler: it goes first.
    m_queue = nullptr;
    m_provider = nullptr;
    m_broker = nullptr;
    m_handler = nullptr;
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "~Payment", e.what());
  }
}

// Queues the call with this object as its owner, which is what lets the destructor cancel it.
// Callbacks to the app go through here, so they do not run inside the provider's or the queue's
// own calls.
void Payment::Impl::post(std::function<void()> const& fn) { vnt::runOnMainThread(this, fn); }

// ---- initialisation

int Payment::Impl::initialize(SuccessCallback onSuccess, ErrorCallback onError, PurchaseStatusCallback onPurchase) {
  // These refusals leave the state and the callbacks of a running initialisation untouched, and
  // the code returned is the only answer. A return of 0 means only that the work has started: even
  // a missing provider is reported later, through onError.
  if (m_busy) return ERROR_BUSY;
  if (!onSuccess || !onError || !onPurchase) return ERROR_EMPTY_CALLBACK;
  try {
    m_initialized = false;
    m_busy = true;
    m_initSuccess = onSuccess;
    m_purchaseCallback = onPurchase;
    m_initError = onError;
    // A purchase still under way keeps its own callbacks: its answer comes to
    // this service whatever the initialisation does.
    for (auto it = m_purchaseCallbacks.begin(); it != m_purchaseCallbacks.end();) {
      // Transactions that the queue no longer knows would get no more updates, so their entries
      // would stay in the map for good.
      if (m_queue && m_queue->hasTransaction(it->first)) {
        ++it;
      } else {
        it = m_purchaseCallbacks.erase(it);
      }
    }
    initializePaymentProvider();
    return 0;
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "initialize", e.what());
    m_busy = false;
    return ERROR_INTERNAL;
  }
}

void Payment::Impl::initializeProvider() {
  // The guarded callback receives the Impl as an argument instead of capturing `this`. initialize
  // and fetchCatalog both start the provider here, and onProviderInitializationDone tells their
  // answers apart.
  m_provider->initialize(m_identity ? m_identity->getIdentityBase() : nullptr,
                         guarded<payment::PaymentProvider*, payment::PaymentProviderStatus>(
                             [](Impl& self, payment::PaymentProvider* provider, payment::PaymentProviderStatus status) {
                               self.onProviderInitializationDone(provider, status);
                             }));
}

void Payment::Impl::initializePaymentProvider() {
  if (!m_provider) {
    onPaymentError(ERROR_PROVIDER_NOT_AVAILABLE, "Payment provider is not available.");
    return;
  }
  try {
    // Recovery data and the listener are in place before the provider starts, so that a purchase
    // it reports during its start already reaches a prepared queue.
    m_queue->loadRecoveryData();
    m_provider->setPurchaseListener(m_queue.ptr());
    initializeProvider();
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s: %s", "initializePaymentProvider", e.what());
    onPaymentError(ERROR_INTERNAL, e.what());
  }
}

// Ends a failed initialisation. The callback is copied because the posted call runs later, when
// another initialize may already have replaced m_initError.
void Payment::Impl::onPaymentError(int status, std::string const& message) {
  m_busy = false;
  ErrorCallback const callback = m_initError;
  if (callback) post([callback, status, message] { callback(status, message); });
}

void Payment::Impl::onProviderInitializationDone(payment::PaymentProvider*, payment::PaymentProviderStatus status) {
  // A waiting reload is what marks this answer as a reload's and not an initialisation's. With
  // reloads A and B waiting, the first answer goes to A and the second to B, whatever their
  // outcome. m_busy and m_initialized are left alone, so a failed reload keeps the service usable
  // with its cached catalog unchanged.
  if (!m_catalogReloadCallbacks.empty()) {
    // Each reload's provider start answers once: the oldest reload still waiting
    // takes this outcome.
    ReloadCallbacks const callbacks = m_catalogReloadCallbacks.front();
    m_catalogReloadCallbacks.pop_front();
    if (status == payment::PROVIDER_READY) {
      onCatalogReloadSuccess(callbacks.first);
    } else {
      onCatalogReloadError(callbacks.second, ERROR_CATALOG, "Failed to reload catalog");
    }
    return;
  }
  switch (status) {
    case payment::PROVIDER_READY:
      // The initialisation is not over yet: m_busy stays set, and the success callback waits for
      // the steps that follow the queue's restart.
      m_queue->restart();
      return;
    case payment::PROVIDER_CATALOG_FAILED:
      onPaymentError(ERROR_CATALOG, "Failed to load catalog.");
      return;
    case payment::PROVIDER_LOGIN_CANCELED:
      onPaymentError(ERROR_LOGIN_CANCELED, "Login canceled by user.");
      return;
    case payment::PROVIDER_LOGIN_FAILED:
      onPaymentError(ERROR_LOGIN_FAILED, "Login failed");
      return;
    default:
      onPaymentError(ERROR_INTERNAL, "Failed to select an initialized provider.");
      return;
  }
}

// A missing purchase limit does not stop the selection of the provider; it is reported through the
// error callback afterwards.
void Payment::Impl::onPaymentQueueInitialized(bool limitAvailable) {
  try {
    onPaymentProviderSelected(m_provider->getName());
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s: %s", "onPaymentQueueInitialized", e.what());
    onPaymentError(ERROR_NOT_READY, "Failed to select provider.");
    return;
  }
  if (!limitAvailable) onPurchaseLimitExceeded();
}

void Payment::Impl::onPurchaseLimitExceeded() {
  onPaymentError(ERROR_PURCHASE_LIMIT_EXCEEDED, "User purchase limit exceeded");
}

void Payment::Impl::onPaymentProviderSelected(std::string const& name) {
  m_initialized = false;
  // The provider has its products by now, so they are cached before the steps that can still fail.
  saveCatalog();
  // A wallet is bound to one provider name, so a wallet made for another is retired before a new
  // one is created. Dereferencing m_identity is possible because CAPABILITY_CLOUD is set only by
  // the constructor that takes an identity, and Payment refuses a null one.
  if (m_wallet && m_wallet->getPaymentProviderName() != name) retireWallet();
  if ((m_capabilities & CAPABILITY_CLOUD) && !m_wallet) m_wallet.reset(new Wallet(*m_identity, name));

  if (m_provider->isFeatureAvailable(payment::PaymentProvider::FEATURE_RESTORE)) {
    m_capabilities |= CAPABILITY_RESTORE;
    // Type 1 leaves the restore to the app, through restorePurchases, and the initialisation goes
    // on below. Any other type starts the restore now and returns, so the wallet is not fetched
    // here but in onRestoreDone.
    if (m_provider->getRestoreType() == 1) {
      m_capabilities |= CAPABILITY_RESTORE_ON_REQUEST;
    } else {
      // The restore's completion ends the initialisation.
      try {
        startRestore();
      } catch (std::exception const& e) {
        PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "onPaymentProviderSelected", e.what());
        // startRestore sets m_restoring before it calls the provider, so a throw leaves the flag
        // set; without this reset every later restore would be refused.
        m_busy = false;
        m_restoring = false;
        ErrorCallback const callback = m_initError;
        std::string const message = e.what();
        if (callback) post([callback, message] { callback(ERROR_RESTORE, message); });
      }
      return;
    }
  }

  if ((m_capabilities & CAPABILITY_CLOUD) && m_wallet) {
    SuccessCallback const onSuccess = m_initSuccess;
    ErrorCallback const onError = m_initError;
    try {
      // The wallet's fetch reads this account's wallet or fails.
      std::string const account = accountSignedIn();
      // These callbacks can capture `this` directly because the destructor destroys the wallet,
      // and with it the results still to come.
      m_wallet->fetch(
          [this, onSuccess, onError, account](std::vector<Wallet::Balance> const&,
                                              std::vector<Wallet::Voucher> const&) {
            onInitializeCompleted(onSuccess, onError, account);
          },
          [this, onError](int code, std::string const& message) {
            onWalletError(onError, ERROR_WALLET_FETCH, message, code);
          });
    } catch (std::exception const& e) {
      PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "onPaymentProviderSelected", e.what());
      m_busy = false;
      std::string const message = e.what();
      if (onError) post([onError, message] { onError(ERROR_WALLET_FETCH, message); });
    }
    return;
  }

  // Reached only without the cloud capability: there is no wallet to read, so the initialisation
  // ends here.
  m_initialized = true;
  m_busy = false;
  SuccessCallback const callback = m_initSuccess;
  if (callback) post([callback, name] { callback(name); });
}

// Runs once the wallet has been read. The service counts as initialized from here on, but the app
// hears of it only when the reward catalog has arrived. If that fetch fails, the app gets
// ERROR_CATALOG while m_initialized stays true. m_rewardCatalog is not null here, because only a
// service with an identity can have a wallet.
void Payment::Impl::onInitializeCompleted(SuccessCallback const& onSuccess, ErrorCallback const& onError,
                                          std::string const& account) {
  m_initialized = true;
  recoverPendingVouchers(account);
  m_busy = false;
  m_rewardCatalog->fetch(
      "Reward",
      [this, onSuccess](std::vector<Catalog::Product>&) {
        if (!onSuccess) return;
        std::string const name = m_wallet ? m_wallet->getPaymentProviderName() : m_providerName;
        post([onSuccess, name] { onSuccess(name); });
      },
      [this, onError](std::string const& message) {
        if (onError) post([onError, message] { onError(ERROR_CATALOG, message); });
      });
}

// ---- the catalog

void Payment::Impl::saveCatalog() {
  std::vector<util::JSON> products;
  for (Catalog::Product const& product : m_provider->getCatalog()) products.push_back(product.toJSON());
  util::JSON record;
  record["products"] = products;
  util::RegistryAccessor accessor;
  util::JSON& registry = accessor.registry();
  // The section is created once and then kept, so records of other clients and providers survive;
  // only the record under this key is replaced.
  if (!registry.hasObject(PAYMENT_REGISTRY_SECTION)) registry[PAYMENT_REGISTRY_SECTION] = std::map<std::string, util::JSON>();
  registry[PAYMENT_REGISTRY_SECTION][cacheKey(m_clientId, m_provider->getName())] = record;
}

// Needs no initialised service: it reads what saveCatalog stored in an earlier initialisation or
// reload. An empty provider name means the first one the factory lists. A missing section, key or
// product array gives an empty list, not an error.
std::vector<Catalog::Product> Payment::Impl::getCachedCatalog(std::string const& clientId,
                                                             std::string const& providerName) {
  std::vector<Catalog::Product> products;
  util::RegistryAccessor accessor;
  util::JSON const& registry = accessor.registry();
  std::string const name = providerName.empty() ? payment::PaymentProviderFactory::getProviderNames().front() : providerName;
  std::string const key = cacheKey(clientId, name);
  if (!registry.hasObject(PAYMENT_REGISTRY_SECTION)) return products;
  util::JSON const& section = registry.get(PAYMENT_REGISTRY_SECTION);
  if (!section.hasObject(key) || !section.get(key).hasArray("products")) return products;
  for (util::JSON const& product : section.get(key).getArray("products")) products.emplace_back(product);
  return products;
}

int Payment::Impl::fetchCatalog(SuccessCallback onSuccess, ErrorCallback onError) {
  if (!m_provider || !m_initialized) return ERROR_NOT_READY;
  if (!m_identity || (m_capabilities & CAPABILITY_LOCAL)) return ERROR_NOT_AVAILABLE;
  // Queued, not replacing a reload still running: that one's provider start
  // answers too, and is its answer.
  m_catalogReloadCallbacks.emplace_back(onSuccess, onError);
  try {
    initializeProvider();
    return 0;
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "fetchCatalog", e.what());
    // Takes back only the entry added above; older reloads keep their place in the queue.
    m_catalogReloadCallbacks.pop_back();
    return ERROR_CATALOG;
  }
}

void Payment::Impl::onCatalogReloadSuccess(SuccessCallback const& callback) {
  saveCatalog();
  if (!callback) return;
  // The name is read when the callback runs, and the provider may have been replaced by then,
  // hence the check. The destructor cancels posted calls, so `this` is still there.
  post([this, callback] { callback(m_provider ? m_provider->getName() : std::string()); });
}

void Payment::Impl::onCatalogReloadError(ErrorCallback const& callback, int status, std::string const& message) {
  if (callback) post([callback, status, message] { callback(status, message); });
}

// ---- queries

bool Payment::Impl::isEnabled() {
  if (!m_provider || !m_initialized) return false;
  // A provider that throws counts as disabled, and purchaseProduct then refuses with
  // ERROR_PROVIDER_DISABLED.
  try {
    return m_provider->isEnabled();
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "isEnabled", e.what());
    return false;
  }
}

std::string Payment::Impl::getProviderName() const { return m_provider ? m_provider->getName() : std::string(); }

float Payment::Impl::getPurchaseLimit() const {
  // Without a provider nothing can be bought.
  if (!m_queue) return 0;
  // The stricter limit wins: 300 from the queue and 120 from the wallet give 120. Without a wallet
  // the queue's limit stands alone.
  float limit = m_queue->getPurchaseLimit();
  if (m_wallet && m_wallet->getPurchaseLimit() < limit) limit = m_wallet->getPurchaseLimit();
  return limit;
}

std::vector<Catalog::Product> Payment::Impl::getCatalog() const {
  if (!m_provider || !m_initialized) return std::vector<Catalog::Product>();
  return m_provider->getCatalog();
}

// ---- purchases

int Payment::Impl::purchaseProduct(Catalog::Product const& product, PurchaseStatusCallback const& onSuccess,
                                   PurchaseErrorCallback const& onError, std::string& transactionId,
                                   PurchaseStatusCallback const& onStatus) {
  if (!m_provider || !m_initialized) return ERROR_NOT_READY;
  if (!onSuccess || !onError) return ERROR_EMPTY_CALLBACK;
  if (!isEnabled()) return ERROR_PROVIDER_DISABLED;
  try {
    std::string const productId = product.getId();
    std::string const id = buy(productId);
    // buy returns the product id itself when the catalog lacks the product, and a transaction id
    // otherwise. transactionId is written only when the purchase has started.
    if (id == productId) return ERROR_PRODUCT_NOT_FOUND;
    // The transaction id is known only once the purchase has started. An update that arrives
    // inside buy finds no entry and goes to the general purchase callback alone.
    PurchaseCallback& entry = m_purchaseCallbacks[id];
    entry.success = onSuccess;
    entry.error = onError;
    entry.status = onStatus;
    transactionId = id;
    return 0;
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "purchaseProduct", e.what());
    return ERROR_PURCHASE_START;
  }
}

// Looks the product up in the provider's current catalog, so a product from an older catalog is
// not bought with outdated data. An unknown product is reported twice: as a PURCHASE_FAILED update
// here and as ERROR_PRODUCT_NOT_FOUND by purchaseProduct.
std::string Payment::Impl::buy(std::string const& productId) {
  PAYMENT_LOG(lang::log::PRIORITY_INFO, "Purchasing product '%s'", productId.c_str());
  std::vector<Catalog::Product> const products = m_provider->getCatalog();
  for (Catalog::Product const& product : products) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "%s", product.getId().c_str());
    if (product.getId() == productId) return m_queue->startPurchase(m_provider.ptr(), product);
  }
  PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Product '%s' not found", productId.c_str());
  onPaymentTransactionUpdated(payment::Purchase(Info::PURCHASE_FAILED, productId));
  return productId;
}

void Payment::Impl::onPaymentTransactionUpdated(payment::Purchase const& purchase) {
  PAYMENT_LOG(lang::log::PRIORITY_INFO, "Status for product '%s' (%s) changed to '%s'", purchase.getProductId().c_str(),
              purchase.getReceiptId().c_str(), payment::Purchase::statusToString(purchase.getStatus()).c_str());
  bool restoreComplete = false;
  Info::PurchaseStatus const status = purchase.getStatus();
  // Only succeeded and restored purchases count towards a restore; a failed or pending one leaves
  // its id on the list.
  if (m_restoring && (status == Info::PURCHASE_SUCCEEDED || status == Info::PURCHASE_RESTORED)) {
    std::string const& id = purchase.getPurchaseId();
    // While a restore runs, an empty list can only mean that the provider has not named its ids
    // yet, since a list that runs empty ends the restore. The id is kept for onProviderRestoreDone
    // to strike off.
    if (m_restorePendingIds.empty()) {
      // Confirmed before the provider's list came.
      m_restoreSeenIds.push_back(id);
    } else {
      auto const it = std::find(m_restorePendingIds.begin(), m_restorePendingIds.end(), id);
      if (it != m_restorePendingIds.end()) {
        m_restorePendingIds.erase(it);
        // With A and B outstanding, A's update leaves B and the restore goes on; B's update
        // empties the list and completes it.
        restoreComplete = m_restorePendingIds.empty();
      }
    }
  }
  // The purchase is reported before the restore's completion, so the last restored item is posted
  // ahead of the final result.
  onPurchaseStatusChanged(purchase);
  if (restoreComplete) completeRestore(true);
}

void Payment::Impl::onPurchaseStatusChanged(payment::Purchase const& purchase) {
  // Empty functions stand in for missing callbacks, so the posts below need no checks. A status
  // callback given with the purchase replaces the general one for that transaction; it is not
  // called in addition.
  PurchaseStatusCallback success = [](Info const&) {};
  PurchaseErrorCallback error = [](int, Info const&) {};
  PurchaseStatusCallback status = m_purchaseCallback;
  auto const entry = m_purchaseCallbacks.find(purchase.getTransactionId());
  if (entry != m_purchaseCallbacks.end()) {
    if (entry->second.success) success = entry->second.success;
    if (entry->second.error) error = entry->second.error;
    if (entry->second.status) status = entry->second.status;
  }
  Info const info(purchase);
  // The callbacks and the info are copied into the posted calls, because the entry may be erased
  // below before they run.
  if (status) post([status, info] { status(info); });
  Info::PurchaseStatus const value = purchase.getStatus();
  // A restored purchase reaches only the status callback. Failure and cancellation share the error
  // callback, which gets the status value as its code.
  if (value == Info::PURCHASE_SUCCEEDED) {
    post([success, info] { success(info); });
  } else if (value == Info::PURCHASE_FAILED || value == Info::PURCHASE_CANCELED) {
    int const code = value;
    post([error, code, info] { error(code, info); });
  }
  // Waiting and pending purchases will be heard of again, so their callbacks stay; any other
  // status ends the transaction. `entry` is still valid because the posts above do not touch the
  // map.
  if (entry != m_purchaseCallbacks.end() && value != Info::PURCHASE_WAITING && value != Info::PURCHASE_PENDING)
    m_purchaseCallbacks.erase(entry);
}

// ---- restore

int Payment::Impl::restorePurchases(SuccessCallback const& onSuccess, ErrorCallback const& onError,
                                    PurchaseStatusCallback const& onPurchase) {
  if (!m_provider || !m_initialized) return ERROR_NOT_READY;
  // Checked before the callbacks are stored, so a refused call cannot take over the answers of the
  // one under way.
  if (m_busy) return ERROR_BUSY;
  m_busy = true;
  m_restoreSuccess = onSuccess;
  m_restoreError = onError;
  m_purchaseCallback = onPurchase;
  bool providerStarted = false;
  try {
    if (m_restoring)
      throw lang::Exception(lang::Format("Attempt to restore when previous restore request is not finished"));
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Restoring purchases");
    providerStarted = true;
    startRestore();
    return 0;
  } catch (std::exception const& e) {
    PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "restorePurchases", e.what());
    m_busy = false;
    // If the throw came from the check above, m_restoring belongs to an earlier restore and must
    // stay set. It is cleared only when this call had begun its own.
    if (providerStarted) m_restoring = false;
    return ERROR_RESTORE;
  }
}

void Payment::Impl::startRestore() {
  if (m_restoring) throw lang::Exception(lang::Format("Attempt to restore when previous restore request is not finished"));
  m_restoring = true;
  // Both lists are emptied before the provider is asked, because updates may come in before its
  // list does. If the provider throws, m_restoring stays set and the caller has to clear it.
  m_restorePendingIds.clear();
  m_restoreSeenIds.clear();
  m_provider->restore(guarded<payment::PaymentProvider*, std::vector<std::string> const&>(
                          [](Impl& self, payment::PaymentProvider*, std::vector<std::string> const& ids) {
                            self.onProviderRestoreDone(ids);
                          }),
                      guarded<payment::PaymentProvider*>(
                          [](Impl& self, payment::PaymentProvider*) { self.onProviderRestoreFailed(); }));
}

// Strikes off the purchases that were confirmed before the list came. If the provider names A, B
// and C and B was already seen, A and C remain; each sighting removes one occurrence, and ids not
// on the list are ignored. If nothing remains, even because the provider had nothing to restore,
// the restore completes at once.
void Payment::Impl::onProviderRestoreDone(std::vector<std::string> const& ids) {
  m_restorePendingIds = ids;
  for (std::string const& seen : m_restoreSeenIds) {
    auto const it = std::find(m_restorePendingIds.begin(), m_restorePendingIds.end(), seen);
    if (it != m_restorePendingIds.end()) m_restorePendingIds.erase(it);
  }
  m_restoreSeenIds.clear();
  if (m_restorePendingIds.empty()) completeRestore(true);
}

void Payment::Impl::onProviderRestoreFailed() { completeRestore(false); }

void Payment::Impl::completeRestore(bool ok) {
  PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Restore completed with status %d", ok ? 1 : 0);
  // Cleared before the outcome is handled, so later purchase updates are no longer counted towards
  // this restore.
  m_restoring = false;
  onRestoreDone(ok);
}

void Payment::Impl::onRestoreDone(bool ok) {
  std::string message = "Failed to restore purchases from provider.";
  int status = ERROR_RESTORE;
  // Without a wallet the restore is complete as it stands. With one, success also depends on
  // reading the wallet again, so the restore callbacks are handed to that fetch and m_busy is not
  // cleared here.
  if (ok && !m_wallet) {
    m_busy = false;
    m_initialized = true;
    SuccessCallback const callback = m_restoreSuccess;
    std::string const name = m_providerName;
    if (callback) post([callback, name] { callback(name); });
    return;
  }
  if (ok) {
    // From here on a failure concerns the wallet and not the provider: the code changes, and the
    // exception's text replaces the default message.
    status = ERROR_WALLET_FETCH;
    try {
      startWalletFetch(m_restoreSuccess, m_restoreError);
      return;
    } catch (std::exception const& e) {
      PAYMENT_LOG(lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "onRestoreDone", e.what());
      message = e.what();
    }
  }
  m_busy = false;
  ErrorCallback const callback = m_restoreError;
  if (callback) post([callback, status, message] { callback(status, message); });
}

// ---- the public class

Payment::Payment(std::string const& catalogJson, std::string const& providerName)
    : m_impl(new Impl(catalogJson, providerName)) {
  PAYMENT_CALL("Payment", catalogJson);
}

Payment::Payment(Identity* identity, std::string const& clientId, std::string const& providerName, bool cloud)
    : m_impl(nullptr) {
  // Checked before Impl is built, because a cloud service dereferences the identity in its
  // constructor.
  if (!identity) throw vnt::Exception("Payment: Identity is null.");
  m_impl = new Impl(identity, clientId, providerName, cloud);
  IdentityBase* const base = identity->getIdentityBase();
  PAYMENT_CALL("Payment", base ? base->getServerUrl() : std::string());
}

Payment::~Payment() {
  PAYMENT_CALL("~Payment", "");
  delete m_impl;
}

int Payment::initialize(SuccessCallback onSuccess, ErrorCallback onError, PurchaseStatusCallback onPurchase) {
  PAYMENT_CALL("initialize", m_impl->getProviderNameGiven());
  return m_impl->initialize(onSuccess, onError, onPurchase);
}

bool Payment::isInitialized() const { return m_impl->isInitialized(); }

bool Payment::isSupported() {
  PAYMENT_CALL("isSupported", "");
  return payment::PaymentProviderFactory::isPaymentSupported();
}

std::vector<std::string> Payment::getProviders() {
  PAYMENT_CALL("getProviders", "");
  return payment::PaymentProviderFactory::getProviderNames();
}

bool Payment::isEnabled() {
  PAYMENT_CALL("isEnabled", "");
  return m_impl->isEnabled();
}

int Payment::getCapabilities() {
  PAYMENT_CALL("getCapabilities", "");
  return m_impl->getCapabilities();
}

std::string Payment::getProviderName() {
  PAYMENT_CALL("getProviderName", "");
  return m_impl->getProviderName();
}

float Payment::getPurchaseLimit() {
  PAYMENT_CALL("getPurchaseLimit", "");
  return m_impl->getPurchaseLimit();
}

std::vector<Catalog::Product> Payment::getCatalog() { return m_impl->getCatalog(); }

std::vector<Catalog::Product> Payment::getCachedCatalog(std::string const& clientId, std::string const& providerName) {
  PAYMENT_CALL("getCachedCatalog", providerName);
  return Impl::getCachedCatalog(clientId, providerName);
}

int Payment::fetchCatalog(SuccessCallback onSuccess, ErrorCallback onError) {
  PAYMENT_CALL("fetchCatalog", "");
  return m_impl->fetchCatalog(onSuccess, onError);
}

int Payment::fetchWallet(SuccessCallback onSuccess, ErrorCallback onError) {
  PAYMENT_CALL("fetchWallet", "");
  return m_impl->fetchWallet(onSuccess, onError);
}

std::vector<Wallet::Balance> Payment::getBalances() { return m_impl->getBalances(); }

std::vector<Wallet::Voucher> Payment::getVouchers() { return m_impl->getVouchers(); }

int Payment::consumeVoucher(Wallet::Voucher const& voucher, SuccessCallback onSuccess, ErrorCallback onError) {
  PAYMENT_CALL("consumeVoucher", voucher.getId());
  return m_impl->consumeVoucher(voucher, onSuccess, onError);
}

void Payment::setVoucherConsumedCallback(VoucherConsumedCallback callback) {
  PAYMENT_CALL("setVoucherConsumedCallback", "");
  m_impl->setVoucherConsumedCallback(callback);
}

int Payment::moveWallet(Identity& source, SuccessCallback onSuccess, ErrorCallback onError) {
  // Never the source account's token.
  PAYMENT_CALL("moveWallet", "");
  return m_impl->moveWallet(source, onSuccess, onError);
}

// For callers that do not need the transaction id: it is dropped, and the updates reach them
// through the callbacks alone.
int Payment::purchaseProduct(Catalog::Product const& product, PurchaseStatusCallback onSuccess,
                             PurchaseErrorCallback onError, PurchaseStatusCallback onStatus) {
  PAYMENT_CALL("purchaseProduct", product.getId());
  std::string transactionId;
  return m_impl->purchaseProduct(product, onSuccess, onError, transactionId, onStatus);
}

int Payment::purchaseProduct(Catalog::Product const& product, PurchaseStatusCallback onSuccess,
                             PurchaseErrorCallback onError, std::string& transactionId,
                             PurchaseStatusCallback onStatus) {
  PAYMENT_CALL("purchaseProduct", product.getId());
  return m_impl->purchaseProduct(product, onSuccess, onError, transactionId, onStatus);
}

int Payment::restorePurchases(SuccessCallback onSuccess, ErrorCallback onError, PurchaseStatusCallback onPurchase) {
  PAYMENT_CALL("restorePurchases", getProviderName());
  return m_impl->restorePurchases(onSuccess, onError, onPurchase);
}

}  // namespace vnt
