#pragma once

// Damage that a test sets on a service's own answer: the service does its work
// (a voucher is consumed, a receipt verified) and the answer is then lost on the
// way, so the client cannot tell what happened. Shared by the services of the
// test cloud:
//
//   struct FooState { ReplyDamage damage; ... };
//   ... in a handler, on the answer the service made:  state.damage.apply(reply);
//   ... in a test:     fooService(cloud).damage.set(ReplyDamage::CUT_BODY);

#include <mutex>

#include "support/HttpServer.h"

namespace testcloud {

class ReplyDamage {
 public:
  enum Kind {
    DROP,      // the connection closes without an answer
    CUT_BODY,  // status and headers as made, the body cut to its first half
    STALL,     // no answer at all; the connection stays open until the cloud stops
    GARBAGE,   // status and headers as made, the body replaced by text that is no JSON
  };

  // The next `times` answers get `kind`.
  void set(Kind kind, int times = 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kind = kind;
    m_times = times;
  }

  // Damages `reply` when an order is left.
  void apply(testsupport::Reply& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_times <= 0) return;
    --m_times;
    switch (m_kind) {
      case DROP:
        reply.useRaw = true;
        reply.raw.clear();
        return;
      case CUT_BODY:
        reply.body.resize(reply.body.size() / 2);
        return;
      case STALL:
        reply.stall = true;
        return;
      case GARBAGE:
        reply.body = "<html>gateway says hello</html>";
        return;
    }
  }

 private:
  std::mutex m_mutex;
  Kind m_kind = DROP;  // guarded by m_mutex
  int m_times = 0;     // guarded by m_mutex
};

}  // namespace testcloud
