#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// The player's wallet on the server for one store provider: currency balances,
// vouchers (entitlements the game redeems by consuming them) and the purchase
// limit the server still allows. Every successful reply replaces the parts of
// the state it carries; a reply that cannot be read changes nothing.
//
// The ids of vouchers whose consumption was asked for and not yet confirmed are
// kept in the registry ("com.velko.wallet"."recovery"), one list per
// installation, and stay out of the voucher list until removed.
//
// Threads: the blocking forms run their request on the caller's thread. The
// asynchronous forms run on workers of the kit's RELEASED policy and call back on
// the host's thread inside vnt::Application::update, at most once per call; the
// reply is applied there, just before the callback. The destructor returns at
// once: results not yet delivered and pending consume retries are dropped, and
// the state is freed after the last worker. The identity must outlive the
// wallet; requests still running hold the identities they use, so the wallet and
// then its identity may go at once.
class Wallet {
 public:
  class Balance {
   public:
    Balance(std::string const& currency, float amount);
    Balance(Balance const& other);
    Balance& operator=(Balance other);
    ~Balance();

    std::string const& getCurrency() const;
    float getAmount() const;

    class Impl;

   private:
    Impl* m_impl;
  };

  class Voucher {
   public:
    // A fixed underlying type: any int is a value (typeToString(9) is "other").
    enum SourceType : int { PURCHASE = 0, REWARD = 1, DONATION = 2, CODES = 3, OTHER = 4 };

    // `clientData` is compact JSON text; an object's members with a non-empty key
    // make up getClientData() (strings as they are, other values as JSON text).
    // Throws util::JSON::ParseError for a text that is neither empty nor JSON.
    Voucher(std::string const& id, std::string const& productId, bool consumable, std::string const& clientData,
            SourceType sourceType, std::string const& sourceId);
    Voucher(Voucher const& other);
    Voucher& operator=(Voucher other);
    ~Voucher();

    std::string const& getId() const;
    std::string const& getProductId() const;
    bool isConsumable() const;
    std::string const& getClientDataString() const;
    std::map<std::string, std::string> const& getClientData() const;
    SourceType getSourceType() const;
    std::string const& getSourceId() const;

    // "purchase", "reward", "donation", "codes"; "other" for every other value.
    static std::string typeToString(SourceType type);
    // The inverse, ignoring case; any other text is OTHER.
    static SourceType stringToSourceType(std::string const& text);

    class Impl;

   private:
    Impl* m_impl;
  };

  typedef std::function<void(std::vector<Balance> const&, std::vector<Voucher> const&)> FetchSuccess;
  typedef std::function<void(std::string const& voucherId, std::vector<Voucher> const&)> ConsumeSuccess;
  typedef std::function<void(Identity* source, std::string const& paymentProvider)> MoveSuccess;
  // (status, message): the HTTP status, -1 without a reply, -4 for a reply that
  // cannot be read. A failed consume passes the voucher id as the message.
  typedef std::function<void(int status, std::string const& message)> Failure;

  // An empty wallet (purchase limit 300) of the identity's account; sends nothing.
  Wallet(Identity& identity, std::string const& paymentProvider);
  ~Wallet();
  Wallet(Wallet const&) = delete;
  Wallet& operator=(Wallet const&) = delete;

  // Blocking forms: throw vnt::Exception with the HTTP status, -1 or -4.
  void fetch();
  // A 2xx whose body does not read is no failure: the voucher is consumed.
  void consumeVoucher(std::string const& voucherId);
  // Moves the source account's wallet into this wallet's account.
  void move(Identity& source);

  void fetch(FetchSuccess const& onSuccess, Failure const& onError);
  // A failure without a usable answer (status below 200 or above 406) is not
  // reported: the consume is sent again every 30 seconds of update time, and
  // when the server then refuses it, the wallet is read: a voucher gone from it
  // was consumed by an earlier attempt, which is a success. Any 2xx is a
  // success, even one whose body does not read (the wallet is read again then).
  // Once the identity is gone nothing can be sent: the call then fails with -1 at once.
  // A retry whose worker cannot start fails with -1 as well. Throws when the first
  // worker cannot start (nothing was sent).
  void consumeVoucher(std::string const& voucherId, ConsumeSuccess const& onSuccess, Failure const& onError);
  void move(Identity& source, MoveSuccess const& onSuccess, Failure const& onError);

  // The current state; host's thread.
  std::vector<Balance> const& getBalances() const;
  std::vector<Voucher> const& getVouchers() const;
  float getPurchaseLimit() const;

  void setPaymentProvider(std::string const& paymentProvider);
  std::string const& getPaymentProviderName() const;

  // The recovery record: pending voucher ids, in order.
  std::vector<std::string> getUnconsumedVouchers() const;
  // Adds the id unless it is there already; throws std::runtime_error when the
  // record could not be stored (the consume must not be sent then).
  void saveUnconsumedVoucher(std::string const& voucherId);
  // Removes the first equal id, if any; the voucher shows again in this
  // wallet's list when the last answer listed it.
  void removeUnconsumedVoucher(std::string const& voucherId);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
