#pragma once

// SDK-internal: games do not include this header.

namespace vnt {
namespace payment {

class PaymentTransaction;

// What a transaction asks of its owner (the payment queue) at each step. Called
// synchronously, on the thread that sent the transaction its event.
class PaymentTransactionListener {
 public:
  // Keep the transaction's current saved form.
  virtual void saveTransaction(PaymentTransaction& transaction) = 0;
  // The transaction has ended: finish it with the store and let it go.
  virtual void finishTransaction(PaymentTransaction& transaction) = 0;
  // Verify the purchase's receipt.
  virtual void setToPurchased(PaymentTransaction& transaction) = 0;
  // Record the purchase as pending.
  virtual void setToPending(PaymentTransaction& transaction) = 0;
  // Settle the pending purchase (fail it when it failed or was cancelled).
  virtual void setToConfirmed(PaymentTransaction& transaction) = 0;
  // The purchase status changed.
  virtual void reportStatus(PaymentTransaction& transaction) = 0;

 protected:
  ~PaymentTransactionListener() = default;
};

}  // namespace payment
}  // namespace vnt
