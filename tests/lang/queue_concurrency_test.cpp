/*
 * Checks that calls posted from several threads run once each, on the thread that calls process().
 * The workers only post; the listeners run inside the passes on the test's own thread, which is
 * why they can write plain vectors without a lock. The first test joins its workers before the
 * pass, while the second lets posting and passes overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lang/Event.h"
#include "lang/Signal.h"
#include "lang/System.h"
#include "lang/Thread.h"

namespace {

using lang::Ptr;
using lang::event::Event;
using lang::event::Link;

constexpr int kThreads = 4;
constexpr int kPerThread = 500;

class QueueThreads : public ::testing::Test {
 protected:
  // The queue outlives a single test, and a call left in it could refer to locals of a test that
  // has ended.
  void SetUp() override { lang::event::clearEvents(); }
  void TearDown() override { lang::event::clearEvents(); }
};

TEST_F(QueueThreads, PostsFromSeveralThreadsAllRunInTheNextPass) {
  Event<void(int, int)> e;
  std::vector<std::vector<int>> seen(kThreads);
  Ptr<Link> l = lang::event::listen(e, [&](int thread, int seq) { seen[thread].push_back(seq); });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&e, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Odd numbers are posted as the event itself, even ones wrapped in a RUN function. The
        // order 0, 1, 2 is kept only if both kinds go through one queue.
        if (i % 2)
          lang::event::post(e, t, i);
        else
          lang::event::post(lang::event::RUN, [&e, t, i] { lang::event::call(e, t, i); });
      }
    });
  // Once joined, the workers have posted everything, so a single pass must deliver all of it.
  for (auto& w : workers) w.join();
  lang::event::process(0.0f);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size());
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(i, seen[t][i]);  // each thread's order is kept
  }
  // Another pass must not run a call a second time.
  lang::event::process(0.0f);
  EXPECT_EQ(static_cast<size_t>(kPerThread), seen[0].size());
}

// The road of a worker result: detached workers post while the host's thread runs
// its frames; every result arrives once, on the host's thread.
TEST_F(QueueThreads, WorkerResultsArriveOnTheHostThreadWhilePassesRun) {
  Event<void(int, std::shared_ptr<std::string>)> result;
  std::thread::id const host = std::this_thread::get_id();
  std::vector<int> counts(kThreads, 0);
  bool offThread = false;
  Ptr<Link> l = lang::event::listen(result, [&](int worker, std::shared_ptr<std::string> text) {
    offThread |= std::this_thread::get_id() != host;
    // Counted only when the text belongs to the worker number, so mixed-up arguments show as a
    // missing result.
    if (*text == "r" + std::to_string(worker)) ++counts[worker];
  });
  std::atomic<int> finished{0};
  for (int t = 0; t < kThreads; ++t)
    lang::Thread(lang::Functor([&result, &finished, t] {
                   for (int i = 0; i < kPerThread; ++i) {
                     // Every third call, starting with 0, waits 0.01 seconds, which is two of the
                     // 0.005 passes below, so delayed and undelayed calls are mixed.
                     lang::event::postDelay(i % 3 ? 0.0f : 0.01f, result, t,
                                            std::make_shared<std::string>("r" + std::to_string(t)));
                   }
                   finished.fetch_add(1);
                 }),
                 false);
  // After a minute the loop gives up, so a lost call fails the checks instead of hanging the test.
  int64_t const deadline = lang::System::currentTimeMillis() + 60000;
  auto total = [&] {
    int n = 0;
    for (int c : counts) n += c;
    return n;
  };
  // The workers are not joined and hold references to result and finished, so having all the
  // results is not enough: the loop also waits until each worker has reported its end.
  while ((total() < kThreads * kPerThread || finished.load() < kThreads) &&
         lang::System::currentTimeMillis() < deadline) {
    lang::event::process(0.005f);
    lang::Thread::yield();
  }
  EXPECT_EQ(kThreads * kPerThread, total());
  EXPECT_EQ(kThreads, finished.load());
  EXPECT_FALSE(offThread);
}

}  // namespace
