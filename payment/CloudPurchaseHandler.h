#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <memory>

#include "payment/PurchaseHandler.h"

namespace util {
class JSON;
}

namespace vnt {
namespace payment {

class PaymentBroker;

// Every step is a request to the server's payment broker, whose reply decides:
// a receipt "Purchased" or "PendingConfirmed" accepts, "Initialized" asks to try
// again, anything else rejects; 429 is too many requests, a failed exchange or a
// status above 429 a connection error, other statuses a rejection. A step of a
// transaction that an account bought goes out under that account only: while
// another is signed in, it answers as a failed exchange and the transaction
// tries again later. Results come on the host's thread.
class CloudPurchaseHandler : public PurchaseHandler {
 public:
  // `broker` must outlive the handler.
  explicit CloudPurchaseHandler(PaymentBroker& broker);
  ~CloudPurchaseHandler() override;

  void availableLimit(LimitCallback const& callback) override;
  void validate(PaymentTransaction& transaction, ResultCallback const& callback) override;
  void pending(PaymentTransaction& transaction, ResultCallback const& callback) override;
  void confirm(PaymentTransaction& transaction, ResultCallback const& callback) override;
  void fail(PaymentTransaction& transaction, ResultCallback const& callback) override;
  // The account signed in on the broker's identity.
  std::string account() const override;

 private:
  struct Step {
    lang::Ptr<PaymentTransaction> transaction;
    ResultCallback callback;
  };

  // The broker's reply function of request `id`: it carries no more than the id
  // and a weak anchor across the broker's workers, so the transaction and the
  // callbacks are only ever touched and released on the host's thread.
  std::function<void(int, util::JSON const&)> replyTo(int id);
  void replyReceived(int id, int status, util::JSON const& body);
  // Starts a step and returns the id of its reply.
  int startStep(PaymentTransaction& transaction, ResultCallback const& callback);

  PaymentBroker& m_broker;
  float m_limit;                          // host's thread
  int m_nextId;                           // host's thread
  std::map<int, Step> m_steps;            // host's thread: requests awaiting their reply
  std::map<int, LimitCallback> m_limits;  // host's thread
  std::shared_ptr<CloudPurchaseHandler*> m_anchor;  // cleared by the destructor
};

}  // namespace payment
}  // namespace vnt
