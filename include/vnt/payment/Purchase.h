#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"
#include "vnt/Payment.h"

namespace vnt {
namespace payment {

// A transaction's status change, as the payment queue reports it to the payment
// service. Never changed after construction.
class Purchase : public lang::Object {
 public:
  typedef Payment::Info::PurchaseStatus PurchaseStatus;

  // PURCHASE_FAILED, every id empty.
  Purchase();
  // The product id comes first here, the transaction id first among the getters.
  Purchase(PurchaseStatus status, std::string const& productId, std::string const& transactionId,
           std::string const& receiptId, std::string const& purchaseId, std::string const& voucherId);
  Purchase(PurchaseStatus status, std::string const& productId);
  ~Purchase() override;

  PurchaseStatus getStatus() const { return m_status; }
  std::string const& getTransactionId() const { return m_transactionId; }  // the payment transaction's id
  std::string const& getProductId() const { return m_productId; }          // the catalog product id
  std::string const& getReceiptId() const { return m_receiptId; }
  std::string const& getPurchaseId() const { return m_purchaseId; }  // the store's id of the purchase
  std::string const& getVoucherId() const { return m_voucherId; }    // the wallet voucher it produced

  // The enumerator's name; "PURCHASE_UNDEFINED" for any other value.
  static std::string statusToString(PurchaseStatus status);

 private:
  PurchaseStatus m_status;
  std::string m_transactionId;
  std::string m_productId;
  std::string m_receiptId;
  std::string m_purchaseId;
  std::string m_voucherId;
};

}  // namespace payment
}  // namespace vnt
