#pragma once

#include <cstdint>
#include <string>

namespace vnt {

namespace payment {
class Purchase;
}

// The game's entry to commerce.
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
};

}  // namespace vnt
