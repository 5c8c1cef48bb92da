#pragma once

#include <cstdint>

#include "lang/Functor.h"
#include "lang/Object.h"

namespace lang {

// One native thread running a copy of a lang::Functor. Whether destroying the object
// waits for the thread (joinOnDestroy true) or lets it run on detached is fixed at
// construction.
//
// Ownership: the started thread owns the body copy and destroys it (with the values
// bound into it) on itself after the body returns. The body runs inside an
// AutoreleasePool; an exception escaping it ends the process after a log record,
// except lang::ThreadInterruptedException, which ends the thread quietly.
// A Thread object is used by one thread at a time. If the thread drops the last
// reference to its own joining Thread, the thread is detached instead.
class Thread : public Object {
 public:
  // Not joinable, no body.
  Thread();
  // Starts the thread at once; throws lang::Exception "Creating thread failed".
  Thread(Functor const& body, bool joinOnDestroy);
  Thread(Thread&& other) noexcept;
  // Assigning onto a joinable thread logs and terminates the process.
  Thread& operator=(Thread&& other);
  Thread(Thread const&) = delete;
  Thread& operator=(Thread const&) = delete;
  ~Thread() override;

  void swap(Thread& other) noexcept;
  bool joinable() const { return m_handle != 0; }
  // Waits for the thread to end; does nothing when not joinable.
  void join();
  // Detaches the thread; does nothing when not joinable.
  void closeThread();
  // Scheduling priority as the platform reports it; 0 when not joinable.
  int priority() const;
  void setPriority(int priority);

  // Suspends the caller; an interrupted sleep returns early.
  static void sleep(unsigned int milliseconds);
  static void yield();
  // Processors online, at least 1.
  static unsigned int hardwareConcurrency();
  // Yields only on a single-processor host, so that spinning callers keep spinning.
  static void busyYield();

 private:
  Functor* m_body;      // owned by the started thread once it exists
  uintptr_t m_handle;   // native thread handle; 0 when not joinable
  bool m_joinOnDestroy;
};

}  // namespace lang
