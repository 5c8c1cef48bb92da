#pragma once

#include <functional>

#include "lang/Event.h"

namespace vnt {

// A one-shot timer on the host's thread: start(n) calls the handler inside the
// first vnt::Application::update at which n seconds of update time have passed,
// unless cancelled or restarted first. A handler that calls start again makes the
// timer periodic. Every operation, and the handler, belong to the host's thread;
// destroying an armed timer is safe.
class Timer {
 public:
  Timer();
  explicit Timer(std::function<void()> const& handler);
  // A new, inactive timer with a copy of the other's handler.
  Timer(Timer const& other);
  // Copies only the handler.
  Timer& operator=(Timer const& other);
  ~Timer();

  void setHandler(std::function<void()> const& handler);
  // Arms the timer; a handler must be set. Restarting abandons the earlier arming.
  void start(int seconds);
  void cancel();
  bool isActive() const { return m_active; }

 private:
  void listen();
  void onTimeout();

  lang::event::Event<void()> m_event;
  lang::Ptr<lang::event::Link> m_link;
  std::function<void()> m_handler;
  bool m_active;
};

}  // namespace vnt
