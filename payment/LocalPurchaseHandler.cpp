/*
 * Answers each step of a purchase from a worker kit, with the store provider's receipt check as
 * the one real decision. validate passes that decision to its callback and blocks its caller until
 * the callback has returned. pending, confirm and fail share accept, which posts an acceptance and
 * returns at once.
 */
#include "payment/LocalPurchaseHandler.h"

#include <condition_variable>
#include <mutex>

#include "core/AnswerOnThrow.h"
#include "lang/Log.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentProviderFactory.h"
#include "payment/PaymentTransaction.h"

namespace vnt {
namespace payment {

namespace {

// The store provider vouches for the receipt, or nobody does.
TransactionStatus check(PaymentTransaction const& transaction) {
  PaymentProvider* const provider = PaymentProviderFactory::getProvider(transaction.getProviderName(), nullptr);
  if (provider && provider->validReceipt(transaction)) return TRANSACTION_ACCEPTED;
  LANG_LOG("LocalPurchaseHandler", lang::log::PRIORITY_ERROR, "provider '%s' not found",
           transaction.getProviderName().c_str());
  return TRANSACTION_REJECTED;
}

}  // namespace

LocalPurchaseHandler::LocalPurchaseHandler() : m_workers(ServiceWorkers::JOINED, "LocalPurchaseHandler") {}

LocalPurchaseHandler::~LocalPurchaseHandler() { m_workers.stop(); }

void LocalPurchaseHandler::availableLimit(LimitCallback const& callback) {
  m_workers.post([callback] {
    if (callback) callback(DEFAULT_LIMIT);
  });
}

void LocalPurchaseHandler::validate(PaymentTransaction& transaction, ResultCallback const& callback) {
  // Held here, on the caller's thread, for the whole check.
  lang::Ptr<PaymentTransaction> const held(&transaction);
  std::mutex mutex;
  std::condition_variable doneSignal;
  bool done = false;
  // Captures validate's locals by reference, so validate must not return before the task has set
  // done.
  auto const task = [&] {
    TransactionStatus const status = check(*held);
    // Notified under the lock: the caller's frame may go as soon as it wakes.
    auto const finish = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      doneSignal.notify_all();
    };
    // A callback that throws must still wake the caller, or the wait below would not end.
    answerOnThrow(finish, [&] {
      if (callback) callback(held, status, DEFAULT_LIMIT);
    });
    finish();
  };
  bool started = false;
  try {
    started = m_workers.start(task);
  } catch (std::exception const& e) {
    LANG_LOG("LocalPurchaseHandler", lang::log::PRIORITY_WARNING, "checking on this thread: %s", e.what());
  }
  // Whether start refuses or throws, the check then runs on the caller's own thread, so the
  // callback is still called.
  if (!started) {
    task();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate covers a worker that finishes before the wait begins, as well as spurious
  // wakeups.
  doneSignal.wait(lock, [&done] { return done; });
}

void LocalPurchaseHandler::accept(PaymentTransaction& transaction, ResultCallback const& callback) {
  // The caller lends only a reference; this holds the transaction until the posted answer has run.
  lang::Ptr<PaymentTransaction> const held(&transaction);
  m_workers.post([held, callback] {
    if (callback) callback(held, TRANSACTION_ACCEPTED, DEFAULT_LIMIT);
  });
}

void LocalPurchaseHandler::pending(PaymentTransaction& transaction, ResultCallback const& callback) {
  accept(transaction, callback);
}

void LocalPurchaseHandler::confirm(PaymentTransaction& transaction, ResultCallback const& callback) {
  accept(transaction, callback);
}

void LocalPurchaseHandler::fail(PaymentTransaction& transaction, ResultCallback const& callback) {
  accept(transaction, callback);
}

}  // namespace payment
}  // namespace vnt
