#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace vnt {
namespace payment {

class PaymentTransaction;

// The result of a purchase handler step.
enum TransactionStatus {
  TRANSACTION_ACCEPTED = 0,
  TRANSACTION_REJECTED = 1,
  TRANSACTION_CONNECTION_ERROR = 2,  // try again later
  TRANSACTION_TOO_MANY_REQUESTS = 3  // the server answered HTTP 429
};

// The payment queue's judge of what the store reports: verifies receipts, records
// pending purchases and settles them, and knows the player's purchase limit.
// Every step calls its callback exactly once, with the limit as the handler
// knows it afterwards. Steps are called on the host's thread; held through
// lang::Ptr.
class PurchaseHandler : public lang::Object {
 public:
  typedef std::function<void(float limit)> LimitCallback;
  typedef std::function<void(lang::Ptr<PaymentTransaction> transaction, TransactionStatus status, float limit)>
      ResultCallback;

  ~PurchaseHandler() override;

  virtual void availableLimit(LimitCallback const& callback) = 0;
  virtual void validate(PaymentTransaction& transaction, ResultCallback const& callback) = 0;
  virtual void pending(PaymentTransaction& transaction, ResultCallback const& callback) = 0;
  virtual void confirm(PaymentTransaction& transaction, ResultCallback const& callback) = 0;
  virtual void fail(PaymentTransaction& transaction, ResultCallback const& callback) = 0;
  // The account whose purchases this handler settles now: the one a new
  // purchase belongs to. Empty when purchases belong to no account (the
  // default).
  virtual std::string account() const;
};

}  // namespace payment
}  // namespace vnt
