#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vnt/Catalog.h"
#include "vnt/Wallet.h"

namespace vnt {

class Identity;

namespace payment {
class Purchase;
}

// The registry section of the payment service's catalog cache and of its
// unfinished transactions.
extern std::string const PAYMENT_REGISTRY_SECTION;

// The game's entry to commerce: the product catalog, the store provider, the
// purchases and their verification, and (for an account with server
// verification) the player's wallet.
//
// Two modes. Account mode (an identity, a client id, a provider name, `cloud`):
// the catalog comes from the cloud; with `cloud` true purchases are verified by
// the server and the player has a wallet. Local mode (a catalog text, a provider
// name): no server, purchases judged by the provider.
//
// Host's thread only. Calls return at once: 0 when started, a negative
// ErrorStatus for misuse; results reach the callbacks in a later pass of
// vnt::Application::update, never after the service is gone. The destructor
// returns at once and drops every result not yet delivered. The identities must
// outlive the service.
class Payment {
 public:
  // One purchase as the game sees it in its purchase callbacks: a read-only copy
  // of its own, valid as long as the Info lives.
  class Info {
   public:
    enum PurchaseStatus : int32_t {
      PURCHASE_SUCCEEDED = 0,
      PURCHASE_FAILED = 1,
      PURCHASE_CANCELED = 2,
      PURCHASE_PENDING = 3,
      PURCHASE_REFUNDED = 4,
      PURCHASE_RESTORED = 5,
      PURCHASE_WAITING = 6,
      PURCHASE_DELIVERING = 7,
      PURCHASE_VERIFIED = 8
    };

    explicit Info(payment::Purchase const& purchase);
    Info(Info const& other);
    Info& operator=(Info const&) = delete;
    ~Info();

    PurchaseStatus getStatus() const;
    std::string const& getProductId() const;
    std::string const& getReceiptId() const;
    std::string const& getTransactionId() const;
    std::string const& getPurchaseId() const;
    std::string const& getVoucherId() const;

    // The enumerator's name; "PURCHASE_UNDEFINED" for any other value.
    static std::string statusToString(PurchaseStatus status);

    class Impl;

   private:
    Impl* m_impl;  // owned
  };

  // getCapabilities bits.
  enum Capability {
    CAPABILITY_RESTORE = 1,             // the provider restores earlier purchases
    CAPABILITY_RESTORE_ON_REQUEST = 2,  // ... only when the game asks
    CAPABILITY_LOCAL = 4,               // local mode
    CAPABILITY_CLOUD = 8                // server verification and a wallet
  };

  // Returned by the calls and passed to the failure callbacks.
  enum ErrorStatus {
    ERROR_INTERNAL = -1,
    ERROR_PROVIDER_NOT_AVAILABLE = -2,
    ERROR_PURCHASE_LIMIT_EXCEEDED = -3,
    ERROR_NOT_READY = -4,
    ERROR_CATALOG = -5,
    ERROR_WALLET_FETCH = -7,
    ERROR_WALLET_MOVE = -9,
    ERROR_PROVIDER_DISABLED = -10,
    ERROR_PRODUCT_NOT_FOUND = -11,
    ERROR_PURCHASE_START = -12,
    ERROR_VOUCHER_CONSUME = -14,
    ERROR_RESTORE = -15,
    ERROR_EMPTY_CALLBACK = -16,
    ERROR_BUSY = -17,
    ERROR_NOT_AVAILABLE = -19,
    ERROR_NO_SOURCE_IDENTITY = -20,
    ERROR_LOGIN_CANCELED = -21,
    ERROR_LOGIN_FAILED = -22,
    // Codes, gifts and rewards.
    ERROR_CODE_FAILED = -30,
    ERROR_CODE_NOT_FOUND = -31,
    ERROR_CODE_EXPIRED = -32,
    ERROR_CODE_MAX_REDEEMS_EXCEEDED = -33,
    ERROR_CODE_MAX_ACCOUNTS_EXCEEDED = -34,
    ERROR_CODE_NOT_YET_VALID = -35,
    ERROR_CODE_RATE_LIMIT_EXCEEDED = -36,
    ERROR_CODE_PRODUCT_NOT_FOUND = -37,
    ERROR_GIFT_FAILED = -40,
    ERROR_GIFT_PRODUCT_NOT_FOUND = -41,
    ERROR_LIMIT_EXCEEDED = -42,
    ERROR_RULE_NOT_FOUND = -43,
    ERROR_REWARD_FAILED = -101
  };

  typedef std::function<void(std::string const&)> SuccessCallback;
  typedef std::function<void(int, std::string const&)> ErrorCallback;
  typedef std::function<void(Info const&)> PurchaseStatusCallback;
  // The purchase's status (PURCHASE_FAILED or PURCHASE_CANCELED) and the purchase.
  typedef std::function<void(int, Info const&)> PurchaseErrorCallback;
  // The redeemed code and the id of the voucher it created (may be empty).
  typedef std::function<void(std::string const&, std::string const&)> RedeemCallback;
  // The reward rule's id and when it is next available (as the server counts).
  typedef std::function<void(std::string const&, int)> RewardCallback;
  // The voucher id and its product id ("" when the consume was asked for by an
  // earlier version of the library, which kept no product).
  typedef std::function<void(std::string const& voucherId, std::string const& productId)> VoucherConsumedCallback;

  // Local mode over a catalog text of the game's own.
  Payment(std::string const& catalogJson, std::string const& providerName);
  // Account mode; throws vnt::Exception "Payment: Identity is null." for a null
  // identity.
  Payment(Identity* identity, std::string const& clientId, std::string const& providerName, bool cloud);
  ~Payment();
  Payment(Payment const&) = delete;
  Payment& operator=(Payment const&) = delete;

  // Loads the catalog, resumes unfinished purchases and reads the purchase limit
  // (in cloud mode also the wallet and the reward catalog). `onSuccess` hears the
  // provider's name, `onError` a failure; `onError` also hears
  // ERROR_PURCHASE_LIMIT_EXCEEDED whenever the player's limit is used up, and
  // `onPurchase` every purchase status without callbacks of its own. Called
  // again, it leaves purchases under way as they are, with their own callbacks.
  int initialize(SuccessCallback onSuccess, ErrorCallback onError, PurchaseStatusCallback onPurchase);
  bool isInitialized() const;
  static bool isSupported();
  // The first is the default provider.
  static std::vector<std::string> getProviders();
  bool isEnabled();
  int getCapabilities();
  std::string getProviderName();
  // The smaller of the purchase queue's and the wallet's limit; 0 without provider.
  float getPurchaseLimit();
  std::vector<Catalog::Product> getCatalog();
  // The catalog the last initialisation of any instance saved for the client id
  // and provider ("" is the default provider); needs no instance.
  static std::vector<Catalog::Product> getCachedCatalog(std::string const& clientId, std::string const& providerName);
  // Reloads the catalog from the cloud (account mode).
  int fetchCatalog(SuccessCallback onSuccess, ErrorCallback onError);

  // The wallet (cloud mode). `onSuccess` of a fetch hears the provider's name.
  int fetchWallet(SuccessCallback onSuccess, ErrorCallback onError);
  std::vector<Wallet::Balance> getBalances();
  std::vector<Wallet::Voucher> getVouchers();
  // `onSuccess` and `onError` hear the voucher id. ERROR_VOUCHER_CONSUME, and
  // nothing sent, also when another process of the game on the same data folder
  // is consuming the same voucher.
  int consumeVoucher(Wallet::Voucher const& voucher, SuccessCallback onSuccess, ErrorCallback onError);
  // Hears each consume that the server carried out and whose own `onSuccess`
  // did not run: its answer was lost (the game stopped, the connection broke),
  // or the service that asked was destroyed first. The service learns of it
  // when it reads the wallet at initialisation (the voucher is gone from it);
  // each such consume is reported once, in a later pass of update, and only to
  // a service signed in to the account that asked for the consume; those of
  // another account wait for that account's own initialisation. Set it before
  // initialize: while none is set, such consumes stay recorded, unreported.
  // Grant the voucher's item here as in the consume's `onSuccess`.
  void setVoucherConsumedCallback(VoucherConsumedCallback callback);
  // Moves the source account's wallet into the player's. `onSuccess` hears the
  // source account's access token; a failure, the wallet's message.
  int moveWallet(Identity& source, SuccessCallback onSuccess, ErrorCallback onError);

  // Buys `product`: its statuses reach `onStatus` (else the `onPurchase` of
  // initialize), then `onSuccess` or `onError`; later statuses of the same
  // purchase (after a restart) reach only the general callback. 0 when started;
  // ERROR_NOT_READY, ERROR_EMPTY_CALLBACK (`onSuccess` or `onError`),
  // ERROR_PROVIDER_DISABLED, ERROR_PRODUCT_NOT_FOUND (the general callback hears
  // PURCHASE_FAILED) or ERROR_PURCHASE_START.
  int purchaseProduct(Catalog::Product const& product, PurchaseStatusCallback onSuccess,
                      PurchaseErrorCallback onError, PurchaseStatusCallback onStatus);
  // The same, and on success the purchase's transaction id in `transactionId`.
  int purchaseProduct(Catalog::Product const& product, PurchaseStatusCallback onSuccess,
                      PurchaseErrorCallback onError, std::string& transactionId, PurchaseStatusCallback onStatus);
  // Asks the store for the player's earlier purchases; their statuses reach
  // `onPurchase`, which replaces the one of initialize. `onSuccess` hears the
  // provider's name once every restored purchase has come through (in cloud mode
  // after the wallet has been fetched again); `onError` hears ERROR_RESTORE or
  // ERROR_WALLET_FETCH. Empty callbacks are allowed. 0 when started;
  // ERROR_NOT_READY, ERROR_BUSY (an initialisation or restore runs) or
  // ERROR_RESTORE (nothing is called back then).
  int restorePurchases(SuccessCallback onSuccess, ErrorCallback onError, PurchaseStatusCallback onPurchase);

  // Codes, gifts and rewards (cloud mode): one request each, answered through
  // the callbacks; ERROR_NOT_AVAILABLE outside cloud mode, ERROR_NOT_READY before
  // initialisation, ERROR_EMPTY_CALLBACK. Destroying the service drops the
  // answers still to come. A code is the player's secret until redeemed: it
  // never reaches the log.
  // `onSuccess` hears the product the code gives.
  int verifyCode(std::string const& code, SuccessCallback const& onSuccess, ErrorCallback const& onError);
  // The voucher lands in the wallet; `onError` hears the code as its message.
  int redeemCode(std::string const& code, RedeemCallback const& onSuccess, ErrorCallback const& onError);
  // `onSuccess` hears the voucher id; either callback may be empty.
  int sendGift(std::string const& giftId, std::string const& targetAccountId, SuccessCallback const& onSuccess,
               ErrorCallback const& onError);
  int verifyReward(std::string const& rewardId, RewardCallback const& onSuccess, ErrorCallback const& onError);
  // The reward catalog (cloud mode, once initialised); empty otherwise.
  std::vector<Catalog::Product> getRewards();

  class Impl;

 private:
  Impl* m_impl;  // owned
};

}  // namespace vnt
