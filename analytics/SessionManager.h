#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <memory>
#include <string>

namespace vnt {

class IdentityBase;

namespace analytics {

class AnalyticsLogListener;
class EventDispatcher;
class EventQueue;

// Owns the analytics pipeline: the event queue (wake-up every 30 events), the
// dispatcher (60 s interval, 5000000-byte file cap) and the bus listener, and
// switches them on and off together. While not listening, events logged on the
// bus are lost; queued ones reach the file. startListening, stopListening and
// the destructor run on the host's thread.
class SessionManager {
 public:
  explicit SessionManager(IdentityBase* identity);
  virtual ~SessionManager();
  SessionManager(SessionManager const&) = delete;
  SessionManager& operator=(SessionManager const&) = delete;

  void startListening();
  void stopListening(int unused = 0);
  bool isListening() const { return m_listening; }

  static void log(std::string const& name, std::map<std::string, std::string> const& parameters);
  static void logCommon(std::map<std::string, std::string> const& parameters);

  // A new dispatcher for `identity`, started when listening.
  void resetIdentity(IdentityBase* identity);
  // One pass on the calling thread (blocks on the network: not on the host's
  // thread).
  void processEvents(int connectionTimeoutMs);

 protected:
  EventQueue& queue() { return *m_queue; }
  EventDispatcher& dispatcher() { return *m_dispatcher; }

 private:
  std::unique_ptr<EventQueue> m_queue;
  std::unique_ptr<EventDispatcher> m_dispatcher;
  std::unique_ptr<AnalyticsLogListener> m_logListener;
  bool m_listening;
};

}  // namespace analytics
}  // namespace vnt
