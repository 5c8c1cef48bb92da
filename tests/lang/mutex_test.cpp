/*
 * Checks that the owner can lock a lang::Mutex repeatedly and that a scoped Lock releases it when
 * an exception unwinds; a second thread does the probing, since the owner could simply lock again.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "lang/Mutex.h"

namespace {

bool tryFromOtherThread(lang::Mutex& m) {
  bool acquired = false;
  std::thread t([&] {
    acquired = m.tryLock();
    if (acquired) m.unlock();
  });
  t.join();
  return acquired;
}

TEST(Mutex, RecursiveLockAndTryLockFromAnotherThread) {
  lang::Mutex m;
  m.lock();
  m.lock();
  EXPECT_FALSE(tryFromOtherThread(m));
  m.unlock();
  // Two locks need two unlocks, so after the first the mutex is still held.
  EXPECT_FALSE(tryFromOtherThread(m));
  m.unlock();
  EXPECT_TRUE(tryFromOtherThread(m));
}

TEST(Mutex, LockReleasedByException) {
  lang::Mutex m;
  try {
    lang::Mutex::Lock lock(m);
    throw std::runtime_error("x");
  } catch (std::runtime_error const&) {
  }
  EXPECT_TRUE(tryFromOtherThread(m));
}

}  // namespace
