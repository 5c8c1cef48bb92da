/*
 * Hands the game a read-only snapshot of one purchase: constructing an Info copies the Purchase
 * into a heap-held Impl, and the getters forward to that copy, whatever happens to the original
 * later.
 */
#include "lang/Ptr.h"
#include "vnt/Payment.h"
#include "vnt/payment/Purchase.h"

namespace vnt {

class Payment::Info::Impl {
 public:
  explicit Impl(payment::Purchase const& purchase) : m_purchase(new payment::Purchase(purchase)) {}
  lang::Ptr<payment::Purchase> const m_purchase;  // a copy of its own, never shared
};

Payment::Info::Info(payment::Purchase const& purchase) : m_impl(new Impl(purchase)) {}
// Builds a second Purchase from the other's instead of sharing its pointer, so each Info deletes
// its own Impl and the two may go in either order.
Payment::Info::Info(Info const& other) : m_impl(new Impl(*other.m_impl->m_purchase)) {}
Payment::Info::~Info() { delete m_impl; }

Payment::Info::PurchaseStatus Payment::Info::getStatus() const { return m_impl->m_purchase->getStatus(); }
std::string const& Payment::Info::getProductId() const { return m_impl->m_purchase->getProductId(); }
std::string const& Payment::Info::getReceiptId() const { return m_impl->m_purchase->getReceiptId(); }
std::string const& Payment::Info::getTransactionId() const { return m_impl->m_purchase->getTransactionId(); }
std::string const& Payment::Info::getPurchaseId() const { return m_impl->m_purchase->getPurchaseId(); }
std::string const& Payment::Info::getVoucherId() const { return m_impl->m_purchase->getVoucherId(); }

std::string Payment::Info::statusToString(PurchaseStatus status) { return payment::Purchase::statusToString(status); }

}  // namespace vnt
