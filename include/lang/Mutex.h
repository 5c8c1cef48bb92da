#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace lang {

// Recursive mutex: its holder may lock it again and unlocks as many times.
class Mutex {
 public:
  class MutexImpl;

  // Scoped guard: locks in the constructor, unlocks in the destructor.
  class Lock {
   public:
    explicit Lock(Mutex& mutex) : m_mutex(&mutex) { m_mutex->lock(); }
    ~Lock() { m_mutex->unlock(); }
    Lock(Lock const&) = delete;
    Lock& operator=(Lock const&) = delete;

   private:
    Mutex* m_mutex;
  };

  Mutex();
  ~Mutex();
  Mutex(Mutex const&) = delete;
  Mutex& operator=(Mutex const&) = delete;

  void lock();
  void unlock();
  // True when the mutex was acquired without blocking.
  bool tryLock();

 private:
  Ptr<MutexImpl> m_impl;
};

}  // namespace lang
