#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "lang/Object.h"
#include "vnt/Catalog.h"
#include "vnt/Payment.h"

namespace vnt {
namespace payment {

// What a store provider reports when a purchase it ran has ended. Never changed
// after construction.
class ProviderPurchase : public lang::Object {
 public:
  typedef Payment::Info::PurchaseStatus PurchaseStatus;

  ProviderPurchase(PurchaseStatus status, Catalog::Product const& product, std::string const& transactionId,
                   std::map<std::string, std::string> const& receiptData);
  // No store transaction id, no receipt.
  ProviderPurchase(PurchaseStatus status, Catalog::Product const& product);
  ~ProviderPurchase() override;

  PurchaseStatus getStatus() const { return m_status; }
  Catalog::Product const& getProduct() const { return m_product; }
  // The store's own id of the purchase; empty when it has none.
  std::string const& getTransactionId() const { return m_transactionId; }
  std::map<std::string, std::string> const& getReceiptData() const { return m_receiptData; }

 private:
  PurchaseStatus m_status;
  Catalog::Product m_product;
  std::string m_transactionId;
  std::map<std::string, std::string> m_receiptData;
};

}  // namespace payment
}  // namespace vnt
