#include "vnt/Timer.h"

#include "lang/Assert.h"
#include "lang/EventQueue.h"

namespace vnt {

Timer::Timer() : m_active(false) { listen(); }

Timer::Timer(std::function<void()> const& handler) : m_handler(handler), m_active(false) { listen(); }

Timer::Timer(Timer const& other) : m_handler(other.m_handler), m_active(false) { listen(); }

Timer& Timer::operator=(Timer const& other) {
  if (this != &other) m_handler = other.m_handler;
  return *this;
}

// The link goes with the timer, so a time-out that comes due later finds nobody.
Timer::~Timer() = default;

void Timer::listen() {
  m_link = lang::event::listen(m_event, [this]() { onTimeout(); });
}

void Timer::setHandler(std::function<void()> const& handler) { m_handler = handler; }

void Timer::start(int seconds) {
  LANG_ASSERT_TEXT(static_cast<bool>(m_handler), "m_handler");
  cancel();
  m_active = true;
  lang::event::postDelay(static_cast<float>(seconds), m_event);
}

void Timer::cancel() {
  if (!m_active) return;
  // The time-out already queued still comes due, but on the old event, which has no
  // listener any more.
  m_event = lang::event::Event<void()>();
  listen();
  m_active = false;
}

void Timer::onTimeout() {
  m_active = false;
  // A copy: the handler may restart the timer or replace itself.
  std::function<void()> handler = m_handler;
  handler();
}

}  // namespace vnt
