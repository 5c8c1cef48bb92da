/*
 * Sends purchase and limit requests to the wallet service from worker threads and hands the
 * replies back through the callers' callbacks. The facade methods copy their arguments into a task
 * for start(), which runs it on a worker that holds the identity; there the implementation builds
 * the body, and send() does the exchange and posts the answer. Both halves share the
 * implementation object, whose m_workers also carries the answers, so it must outlive the facade
 * until its last worker ends. The account lookup needs no worker and runs directly on the caller's
 * thread.
 */
#include "payment/PaymentBroker.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "core/TraceMask.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "net/HttpResponse.h"
#include "payment/PaymentBrokerImpl.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/ServiceRequest.h"

namespace vnt {
namespace payment {

namespace {

char const* const TAG = "PaymentBroker";
int const CONNECTION_TIMEOUT_MS = 5000;

std::atomic<int> s_instances(0);

util::JSON receiptJson(PaymentBroker::ReceiptData const& receiptData) { return util::toJSON(receiptData); }

}  // namespace

// ---- facade

PaymentBroker::PaymentBroker(IdentityBase* identity) : m_impl(new PaymentBrokerImpl(identity)) {}

PaymentBroker::~PaymentBroker() {
  // Copied to a local because the release callback can run after this broker is gone, when
  // reaching m_impl through `this` would read freed memory. The delete waits for that callback
  // since running workers still use the raw pointer.
  PaymentBrokerImpl* const impl = m_impl;
  impl->m_workers.release([impl] { delete impl; });
}

void PaymentBroker::availableLimit(Callback const& callback) {
  // Each request below has this shape. The task captures copies, as the caller's references may be
  // dead when the worker runs. The callback goes in twice: once for the task's own reply, once for
  // start() to answer -1 when the task never runs.
  PaymentBrokerImpl* const impl = m_impl;
  impl->start([impl, callback] { impl->availableLimit(callback); }, callback);
}

std::string PaymentBroker::account() const { return m_impl->account(); }

void PaymentBroker::validate(std::string const& account, std::string const& provider,
                             std::string const& productToken, ReceiptData const& receiptData,
                             Callback const& callback) {
  PaymentBrokerImpl* const impl = m_impl;
  impl->start([impl, account, provider, productToken, receiptData,
                callback] { impl->validate(account, provider, productToken, receiptData, callback); },
              callback);
}

void PaymentBroker::pending(std::string const& account, std::string const& provider,
                            std::string const& productToken, Callback const& callback) {
  PaymentBrokerImpl* const impl = m_impl;
  impl->start(
      [impl, account, provider, productToken, callback] { impl->pending(account, provider, productToken, callback); },
      callback);
}

void PaymentBroker::confirm(std::string const& account, std::string const& provider, std::string const& receiptId,
                            ReceiptData const& receiptData, Callback const& callback) {
  PaymentBrokerImpl* const impl = m_impl;
  impl->start([impl, account, provider, receiptId, receiptData,
                callback] { impl->confirm(account, provider, receiptId, receiptData, callback); },
              callback);
}

void PaymentBroker::fail(std::string const& account, std::string const& provider, std::string const& receiptId,
                         Callback const& callback) {
  PaymentBrokerImpl* const impl = m_impl;
  impl->start([impl, account, provider, receiptId, callback] { impl->fail(account, provider, receiptId, callback); },
              callback);
}

// ---- requests, on the workers

PaymentBrokerImpl::PaymentBrokerImpl(IdentityBase* identity)
    : m_workers(ServiceWorkers::RELEASED, TAG), m_identity(identity) {
  ++s_instances;
}

PaymentBrokerImpl::~PaymentBrokerImpl() { --s_instances; }

int PaymentBrokerImpl::instanceCount() { return s_instances.load(); }

void PaymentBrokerImpl::start(std::function<void()> const& task, PaymentBroker::Callback const& callback) {
  try {
    // Once a worker has the task, answering is its job, hence the return. A false result and an
    // exception both fall through to the post at the end, so a request that never started still
    // gets an answer.
    if (startWithIdentity(m_workers, m_identity, task)) return;
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "payment broker request not sent: the identity is being released");
  } catch (std::exception const& e) {
    // No worker: the step that asked would otherwise wait for an answer forever.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "payment broker request not sent: '%s'", e.what());
  }
  // Nothing was sent: answered as a failed exchange, which the handler asks again.
  m_workers.post([callback] { callback(-1, util::JSON()); });
}

bool PaymentBrokerImpl::isAccountIdentity() const { return accountIdentity(m_identity) != nullptr; }

std::string PaymentBrokerImpl::account() const { return m_identity ? signedInAccount(*m_identity) : std::string(); }

void PaymentBrokerImpl::availableLimit(PaymentBroker::Callback const& callback) { get("availableLimit", callback); }

void PaymentBrokerImpl::validate(std::string const& account, std::string const& provider,
                                 std::string const& productToken, PaymentBroker::ReceiptData const& receiptData,
                                 PaymentBroker::Callback const& callback) {
  // Both branches send the same body; the kind of identity alone picks the method. The check runs
  // on the worker, so it reflects the identity at that moment, not when the caller asked.
  util::JSON body;
  body["productToken"] = productToken;
  body["provider"] = provider;
  body["providerReceipt"] = receiptJson(receiptData);
  if (isAccountIdentity()) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Purchasing product using Level 2 token...");
    post(account, "purchase", body, callback);
  } else {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Verifying purchase using Level 1 token...");
    post(account, "verify", body, callback);
  }
}

void PaymentBrokerImpl::pending(std::string const& account, std::string const& provider,
                                std::string const& productToken, PaymentBroker::Callback const& callback) {
  // The 200 with null goes through the kit like a real reply, so the callback does not run on this
  // worker thread.
  if (!isAccountIdentity()) {
    // Only an account holds pending purchases: nothing to ask.
    m_workers.post([callback] { callback(200, util::JSON()); });
    return;
  }
  util::JSON body;
  body["provider"] = provider;
  body["productToken"] = productToken;
  post(account, "pending", body, callback);
}

void PaymentBrokerImpl::confirm(std::string const& account, std::string const& provider,
                                std::string const& receiptId, PaymentBroker::ReceiptData const& receiptData,
                                PaymentBroker::Callback const& callback) {
  util::JSON body;
  body["provider"] = provider;
  body["receiptId"] = receiptId;
  body["providerReceipt"] = receiptJson(receiptData);
  post(account, "confirm", body, callback);
}

void PaymentBrokerImpl::fail(std::string const& account, std::string const& provider, std::string const& receiptId,
                             PaymentBroker::Callback const& callback) {
  util::JSON body;
  body["provider"] = provider;
  body["receiptId"] = receiptId;
  post(account, "failPending", body, callback);
}

void PaymentBrokerImpl::get(std::string const& method, PaymentBroker::Callback const& callback) {
  // The empty account leaves the token unbound, and the null body makes send() choose GET.
  send(std::string(), method, nullptr, callback);
}

void PaymentBrokerImpl::post(std::string const& account, std::string const& method, util::JSON const& body,
                             PaymentBroker::Callback const& callback) {
  send(account, method, &body, callback);
}

void PaymentBrokerImpl::send(std::string const& account, std::string const& method, util::JSON const* body,
                             PaymentBroker::Callback const& callback) {
  // Stays -1 until a reply has been parsed or an Exception brings its own status, so the other
  // failures report -1 with a null body.
  int status = -1;
  auto reply = std::make_shared<util::JSON>();
  // The callback is called once whatever happened: anything else leaving the
  // exchange or its handlers (one of no std type, a game's log listener that
  // throws) is passed on to the kit's log after the answer.
  auto const answer = [&] { m_workers.post([callback, status, reply] { callback(status, *reply); }); };
  // `answer` reads status and reply when it is called, not when it is defined, so it must run
  // after the exchange. Failures handled below return normally and reach the answer() at the end;
  // what escapes the handlers is answered by answerOnThrow instead.
  answerOnThrow(answer, [&] {
    try {
      ServiceRequest request("wallet", "3.0", "paymentBroker/" + method);
      request.setConnectionTimeout(CONNECTION_TIMEOUT_MS);
      if (body) request << JsonBody(*body);
      // If another account is signed in by now, a purchase step ends as -1 instead of going out
      // under the wrong token.
      AccountBoundIdentity bound(*m_identity, account, "the purchase's account is not signed in");
      net::HttpResponse const response =
          body ? HttpCloudClient().post(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT, false)
               : HttpCloudClient().get(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT);
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s: (%d) %s", method.c_str(), response.status,
               trace::maskBody(response.body).c_str());
      // Parsed into a local, with the status set only afterwards: a 200 whose body is not JSON
      // throws in parse, so the callback gets -1 and null. A 200 with the body {"limit":5} gives
      // it 200 and that object.
      util::JSON parsed;
      parsed.parse(response.body);
      status = response.status;
      *reply = std::move(parsed);
    } catch (Exception const& e) {
      // Set before the log call, because a log listener that throws would leave this handler, and
      // the answer has to carry the status already.
      status = e.getStatus();
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "payment broker request failed: '%s'", e.what());
    } catch (util::JSON::JSONException const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "response JSON parsing failed: '%s'", e.what());
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "payment broker request failed: '%s'", e.what());
    }
  });
  answer();
}

}  // namespace payment
}  // namespace vnt
