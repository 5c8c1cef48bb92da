/*
 * Plain value holder: the constructors copy their arguments into the members and do no checks or
 * other work.
 */
#include "vnt/payment/ProviderPurchase.h"

namespace vnt {
namespace payment {

ProviderPurchase::ProviderPurchase(PurchaseStatus status, Catalog::Product const& product,
                                   std::string const& transactionId,
                                   std::map<std::string, std::string> const& receiptData)
    : m_status(status), m_product(product), m_transactionId(transactionId), m_receiptData(receiptData) {}

// For a purchase without store details: the transaction id and the receipt data start out empty.
ProviderPurchase::ProviderPurchase(PurchaseStatus status, Catalog::Product const& product)
    : m_status(status), m_product(product) {}

ProviderPurchase::~ProviderPurchase() = default;

}  // namespace payment
}  // namespace vnt
