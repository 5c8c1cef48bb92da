#pragma once

// SDK-internal: games do not include this header.

#include "core/ServiceWorkers.h"
#include "payment/PurchaseHandler.h"

namespace vnt {
namespace payment {

// Judges without a server: the store provider vouches for receipts, every other
// step succeeds, and the limit is always DEFAULT_LIMIT.
//
// Worker policy: JOINED. validate runs its check on a worker and returns after
// its callback has run there (the host's thread waits meanwhile); the other steps
// report in a later update pass, never after the handler is gone.
class LocalPurchaseHandler : public PurchaseHandler {
 public:
  static constexpr float DEFAULT_LIMIT = 300.0f;

  LocalPurchaseHandler();
  ~LocalPurchaseHandler() override;

  void availableLimit(LimitCallback const& callback) override;
  void validate(PaymentTransaction& transaction, ResultCallback const& callback) override;
  void pending(PaymentTransaction& transaction, ResultCallback const& callback) override;
  void confirm(PaymentTransaction& transaction, ResultCallback const& callback) override;
  void fail(PaymentTransaction& transaction, ResultCallback const& callback) override;

 private:
  void accept(PaymentTransaction& transaction, ResultCallback const& callback);

  ServiceWorkers m_workers;
};

}  // namespace payment
}  // namespace vnt
