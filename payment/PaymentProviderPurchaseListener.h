#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {
namespace payment {

class PaymentProvider;
class ProviderPurchase;

// Hears how the store purchases that a provider ran ended (the payment queue).
// Called on the host's thread.
class PaymentProviderPurchaseListener {
 public:
  // The store's purchase screen closed without a result for that product.
  virtual void onProviderPurchaseUIDismissed(PaymentProvider* provider, std::string const& productId) = 0;
  // The store finished a purchase, successfully or not.
  virtual void onProviderPurchaseDone(PaymentProvider* provider, ProviderPurchase const& purchase) = 0;

 protected:
  ~PaymentProviderPurchaseListener() = default;
};

}  // namespace payment
}  // namespace vnt
