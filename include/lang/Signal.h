#pragma once

namespace lang {

// Manual-reset event: a flag with a wait and a timed wait. Once set, every waiter
// passes until reset(). Every operation is safe from any thread. A waiter may return
// while set() is still finishing on the setting thread, so a signal is destroyed
// only once every thread that uses it is done with it.
class Signal {
 public:
  class Impl;

  // Throws lang::Exception when the native objects cannot be set up.
  explicit Signal(bool initiallySet);
  ~Signal();
  Signal(Signal const&) = delete;
  Signal& operator=(Signal const&) = delete;

  // Sets the flag and wakes every waiter.
  void set();
  void reset();
  // Returns once the flag is set.
  void wait();
  // True once the flag is set; false when `milliseconds` ran out first. The time-out
  // covers the whole call, wake-ups without the flag included.
  bool wait(unsigned int milliseconds);

 private:
  Impl* m_impl;
};

}  // namespace lang
