/*
 * Holds the result of a purchase as a status with its ids, and turns a status into its text name.
 */
#include "vnt/payment/Purchase.h"

namespace vnt {
namespace payment {

namespace {

// A name's position is the integer value of its status, so the order must follow the enum. The
// closing null ends the search loop.
char const* const STATUS_NAMES[] = {"PURCHASE_SUCCEEDED", "PURCHASE_FAILED",   "PURCHASE_CANCELED",
                                    "PURCHASE_PENDING",   "PURCHASE_REFUNDED", "PURCHASE_RESTORED",
                                    "PURCHASE_WAITING",   "PURCHASE_DELIVERING", "PURCHASE_VERIFIED",
                                    nullptr};

}  // namespace

// An unfilled purchase counts as failed, not as succeeded.
Purchase::Purchase() : m_status(Payment::Info::PURCHASE_FAILED) {}

Purchase::Purchase(PurchaseStatus status, std::string const& productId, std::string const& transactionId,
                   std::string const& receiptId, std::string const& purchaseId, std::string const& voucherId)
    : m_status(status),
      m_transactionId(transactionId),
      m_productId(productId),
      m_receiptId(receiptId),
      m_purchaseId(purchaseId),
      m_voucherId(voucherId) {}

Purchase::Purchase(PurchaseStatus status, std::string const& productId) : m_status(status), m_productId(productId) {}

Purchase::~Purchase() = default;

// Walks the table until the index equals the status: 2 gives "PURCHASE_CANCELED". A negative
// value, or 9 and above, reaches the null and gives "PURCHASE_UNDEFINED".
std::string Purchase::statusToString(PurchaseStatus status) {
  for (int i = 0; STATUS_NAMES[i]; ++i) {
    if (i == static_cast<int>(status)) return STATUS_NAMES[i];
  }
  return "PURCHASE_UNDEFINED";
}

}  // namespace payment
}  // namespace vnt
