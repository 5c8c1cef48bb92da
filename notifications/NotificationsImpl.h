#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "vnt/Notifications.h"

namespace vnt {

class IdentityBase;

// The work behind vnt::Notifications. Workers: the kit's RELEASED policy; the
// facade hands the object to release() and never deletes it, so a worker still
// running keeps it alive and it is freed on the host's thread after the last one.
// The asynchronous calls run one at a time, in call order, from one serial queue,
// so a register and an unregister reach the server in the order the game made
// them; the worker that drains the queue holds the identity's implementation
// (identity/IdentityHold.h). release() drops the calls still queued.
class Notifications::Impl {
 public:
  Impl(IdentityBase* identity, std::string const& deviceToken);
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Blocking exchanges of the push service; throw vnt::Exception.
  void registerDevice();
  void unregisterDevice();
  // The same under `identity`: the queued calls send under their account's.
  void registerWith(IdentityBase& identity);
  void unregisterWith(IdentityBase& identity);
  using Exchange = void (Impl::*)(IdentityBase&);
  // Queues `exchange` behind the calls still running and reports on the host's
  // thread; -1 when a callback is empty. An identity being released, or a worker
  // that cannot start, fails the queued calls with status -1 in a later update pass.
  // Each call goes out only under the account signed in when it was made.
  int start(Exchange exchange, Success const& onSuccess, Failure const& onError);
  void release();

  // Live objects, for tests of the deferred delete.
  static int instances();

  // Constant after construction; the identity's implementation.
  IdentityBase* const m_identity;
  std::string const m_deviceToken;

 private:
  struct Call {
    Exchange exchange = nullptr;
    std::string account;
    Success onSuccess;
    Failure onError;
  };

  // On the worker: runs the queued calls and posts their reports.
  void drain();

  TaskQueue<Call> m_calls;
  ServiceWorkers m_workers;
};

}  // namespace vnt
