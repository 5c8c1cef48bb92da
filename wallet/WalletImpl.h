#pragma once

// SDK-internal: games do not include this header.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "identity/IdentityHold.h"
#include "vnt/Wallet.h"
#include "wallet/WalletReply.h"

namespace vnt {

class IdentityBase;

// The state and work behind vnt::Wallet. Workers: the kit's RELEASED policy; the
// facade hands the object to release() and never deletes it, so a worker still
// running keeps it alive and it is freed on the host's thread after the last one.
// The calls run one at a time, in call order, on a worker holding the wallet's
// identity (identity/IdentityHold.h); a move holds its source too. Workers never
// touch the game's vnt::Identity objects.
class Wallet::Impl {
 public:
  Impl(Identity& identity, std::string const& paymentProvider);
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Blocking exchanges: each returns the reply read whole (not applied yet).
  // `identity`: the wallet's, or one bound to the account of the call.
  WalletReply requestState(IdentityBase& identity, std::string const& provider);
  // A 2xx means the voucher is consumed, even when its body does not read: the
  // wallet is then read again, or, failing that, the voucher is only dropped.
  WalletReply requestConsume(IdentityBase& identity, std::string const& provider, std::string const& voucherId);
  WalletReply requestMove(IdentityBase& identity, std::string const& provider, IdentityBase& source);
  void apply(WalletReply const& reply);
  // A copy of the voucher list, for a success call: the game may let the wallet
  // go inside it.
  std::vector<Voucher> vouchers();
  // Shows again the vouchers of the last answer whose ids are no longer pending.
  void showReleased();

  // Whether the last answer that listed vouchers lists `voucherId`, pending or
  // not: UNKNOWN before any answer listed vouchers. Host's thread.
  enum Listing { UNKNOWN, LISTED, NOT_LISTED };
  static Listing listing(Wallet const& wallet, std::string const& voucherId);

  // The account signed in at the call only; a switch meanwhile fails it (-1).
  void fetch(FetchSuccess const& onSuccess, Failure const& onError);
  // `account`: the one signed in when the game asked; every attempt goes out
  // under its token only, and waits while another account is signed in.
  // `uncertain`: an earlier attempt of this consume may have gone through
  // unanswered, so a refusal is checked against the wallet: a voucher gone
  // from it was consumed.
  void consume(std::string const& account, std::string const& voucherId, ConsumeSuccess const& onSuccess,
               Failure const& onError, bool uncertain = false);
  // Into the account signed in at the call only; a switch meanwhile fails it (-1).
  void move(Identity& source, MoveSuccess const& onSuccess, Failure const& onError);

  // Hands the object to the kit: freed after the last worker.
  void release();

  // Queues `task` behind the wallet's earlier calls, so that they reach the
  // server, and their answers the state, in call order. The wallet's identity is
  // held by the worker that runs the queue, `source` (may be null) from here
  // until its task ran. When an identity is being released nothing runs and
  // `refused` is called instead, at once.
  void enqueue(IdentityBase* source, std::function<void()> const& task, std::function<void()> const& refused);

  // Live objects, for tests of the deferred delete.
  static int instances();

  // Constant after construction: the identity's implementation, taken on the
  // host's thread.
  IdentityBase* const m_identity;
  // Host's thread.
  std::string m_provider;
  // Written under m_mutex, read on the host's thread: async replies are applied
  // there, blocking ones on the caller's thread.
  WalletState m_state;
  std::mutex m_mutex;
  ServiceWorkers m_workers;

 private:
  struct Call {
    std::function<void()> task;
    std::function<void()> refused;
    IdentityHold sourceHold;  // released with the call
  };
  void drain();

  TaskQueue<Call> m_calls;
};

}  // namespace vnt
