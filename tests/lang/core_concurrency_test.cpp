/*
 * Runs Ptr, atomic and Mutex from several threads and compares totals that a lost update or a
 * double delete would change. Each test joins its threads before reading the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/Atomic.h"
#include "lang/Mutex.h"
#include "lang/Ptr.h"

namespace {

struct Counted : lang::Object {
  explicit Counted(std::atomic<int>* deletions) : m_deletions(deletions) {}
  ~Counted() override { m_deletions->fetch_add(1); }
  std::atomic<int>* m_deletions;
};

TEST(CoreConcurrency, PointerCopiesOnSeveralThreadsDeleteOnce) {
  std::atomic<int> deletions{0};
  for (int round = 0; round < 20; ++round) {
    lang::Ptr<Counted> shared(new Counted(&deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Copied before the thread starts, so the object cannot die between the start and the
      // worker's first use.
      lang::Ptr<Counted> mine = shared;  // each worker owns its copy
      threads.emplace_back([mine]() mutable {
        for (int i = 0; i < 2000; ++i) {
          lang::Ptr<Counted> local = mine;
          local = nullptr;
        }
        // Needs the mutable lambda. Whichever thread lets go last deletes the object, once per
        // round.
        mine = nullptr;
      });
    }
    shared = nullptr;
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(20, deletions.load());
}

TEST(CoreConcurrency, FetchAddFromTwoThreads) {
  lang::atomic<int> n(0);
  auto work = [&n] {
    for (int i = 0; i < 1000000; ++i) n.fetch_add(1, lang::memory_order_relaxed);
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(2000000, static_cast<int>(n));
}

TEST(CoreConcurrency, MutexGuardsSharedCounter) {
  lang::Mutex m;
  int value = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      lang::Mutex::Lock outer(m);
      // The same thread locks twice, so the mutex has to be recursive; a plain one would block
      // here.
      lang::Mutex::Lock inner(m);
      ++value;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(20000, value);
}

}  // namespace
