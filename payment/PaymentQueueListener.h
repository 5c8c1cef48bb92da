#pragma once

// SDK-internal: games do not include this header.

namespace vnt {
namespace payment {

class Purchase;

// What the payment queue tells the payment service, always in a later update
// pass on the host's thread, in the order queued, never after the queue is gone.
class PaymentQueueListener {
 public:
  // The start-up is over; `limitAvailable`: the purchase limit is above zero.
  virtual void onPaymentQueueInitialized(bool limitAvailable) = 0;
  // A transaction's status changed.
  virtual void onPaymentTransactionUpdated(Purchase const& purchase) = 0;
  // A purchase found the player's purchase limit used up.
  virtual void onPurchaseLimitExceeded() = 0;

 protected:
  ~PaymentQueueListener() = default;
};

}  // namespace payment
}  // namespace vnt
