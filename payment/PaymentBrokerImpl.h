#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>

#include "core/ServiceWorkers.h"
#include "lang/Object.h"
#include "payment/PaymentBroker.h"

namespace vnt {
namespace payment {

// The requests behind PaymentBroker, run on the kit's workers; each holds the
// identity it sends under (identity/IdentityHold.h) until it ends. Deleted on the
// host's thread by the kit after the broker released it and its last worker ended.
class PaymentBrokerImpl : public lang::Object {
 public:
  explicit PaymentBrokerImpl(IdentityBase* identity);
  ~PaymentBrokerImpl() override;

  // Runs `task` on a worker holding the identity; when the identity is being
  // released, or no worker can be started, nothing runs and `callback` gets -1
  // in a later update pass.
  void start(std::function<void()> const& task, PaymentBroker::Callback const& callback);

  // The account signed in on the identity; empty for one that is no account's.
  std::string account() const;

  // Worker bodies; `account` as in PaymentBroker.
  void availableLimit(PaymentBroker::Callback const& callback);
  void validate(std::string const& account, std::string const& provider, std::string const& productToken,
                PaymentBroker::ReceiptData const& receiptData, PaymentBroker::Callback const& callback);
  void pending(std::string const& account, std::string const& provider, std::string const& productToken,
               PaymentBroker::Callback const& callback);
  void confirm(std::string const& account, std::string const& provider, std::string const& receiptId,
               PaymentBroker::ReceiptData const& receiptData, PaymentBroker::Callback const& callback);
  void fail(std::string const& account, std::string const& provider, std::string const& receiptId,
            PaymentBroker::Callback const& callback);

  // Live objects of this class, for tests of the deferred delete.
  static int instanceCount();

  ServiceWorkers m_workers;

 private:
  bool isAccountIdentity() const;
  void get(std::string const& method, PaymentBroker::Callback const& callback);
  void post(std::string const& account, std::string const& method, util::JSON const& body,
            PaymentBroker::Callback const& callback);
  // GET without a body, POST with one; a non-empty `account` binds the token.
  void send(std::string const& account, std::string const& method, util::JSON const* body,
            PaymentBroker::Callback const& callback);

  IdentityBase* const m_identity;  // not owned
};

}  // namespace payment
}  // namespace vnt
