#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <map>
#include <string>

#include "lang/Object.h"

namespace util {
class JSON;
}

namespace vnt {

class IdentityBase;

namespace payment {

class PaymentBrokerImpl;

// The client of the server's receipt and purchase-limit service ("wallet" 3.0
// "paymentBroker/<method>"). Every operation returns at once; its reply (the HTTP
// status, or -1 for a failed exchange or a body that is not JSON, and the parsed
// body, null when there is none) reaches the callback in a later update pass.
//
// Worker policy: RELEASED. Each request runs on a worker of its own with a
// 5-second connection timeout; destroying the broker returns at once, drops every
// reply not yet delivered, and the implementation goes after its last worker.
// Each worker holds the game's identity while it runs, so the game may let the
// identity go while a request is in flight. A request made while it is being
// released, or whose worker cannot be started, is answered -1 without being sent.
class PaymentBroker : public lang::Object {
 public:
  typedef std::function<void(int status, util::JSON const& body)> Callback;
  typedef std::map<std::string, std::string> ReceiptData;

  explicit PaymentBroker(IdentityBase* identity);
  ~PaymentBroker() override;

  // GET "availableLimit".
  void availableLimit(Callback const& callback);
  // The account signed in on the identity; empty for one that is no account's.
  std::string account() const;

  // The steps of a purchase: with a non-empty `account`, sent only under that
  // account's token. A token taken while another account is signed in is not
  // used: the step is answered -1 unsent.
  //
  // POST "purchase" under an account identity, "verify" under any other.
  void validate(std::string const& account, std::string const& provider, std::string const& productToken,
                ReceiptData const& receiptData, Callback const& callback);
  // POST "pending" under an account identity; any other gets 200 and null.
  void pending(std::string const& account, std::string const& provider, std::string const& productToken,
               Callback const& callback);
  // POST "confirm".
  void confirm(std::string const& account, std::string const& provider, std::string const& receiptId,
               ReceiptData const& receiptData, Callback const& callback);
  // POST "failPending".
  void fail(std::string const& account, std::string const& provider, std::string const& receiptId,
            Callback const& callback);

 private:
  PaymentBrokerImpl* m_impl;
};

}  // namespace payment
}  // namespace vnt
