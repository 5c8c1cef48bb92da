#pragma once

// A reply that a test sets in place of a service's own answer, shared by the
// services of the test cloud:
//
//   struct FooState { ReplyOverride reply; ... };
//   ... in a handler:  Reply r; if (state.reply.take(r)) return r;
//   ... in a test:     fooService(cloud).reply.set(200, "not json");

#include <mutex>
#include <string>

#include "support/HttpServer.h"

namespace testcloud {

class ReplyOverride {
 public:
  // Every later request gets `status` with `body` (JSON content type) until
  // clear(); with `times` > 0 only that many.
  void set(int status, std::string const& body, int times = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_body = body;
    m_times = times > 0 ? times : -1;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_times = 0;
  }
  // The reply to send instead of the service's own, if one is set.
  bool take(testsupport::Reply& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_times == 0) return false;
    if (m_times > 0) --m_times;
    reply = testsupport::Reply();
    reply.status = m_status;
    reply.body = m_body;
    reply.headers.emplace_back("Content-Type", "application/json");
    return true;
  }

 private:
  std::mutex m_mutex;
  int m_status = 200;  // guarded by m_mutex
  std::string m_body;  // guarded by m_mutex
  int m_times = 0;     // guarded by m_mutex; < 0: until clear()
};

}  // namespace testcloud
