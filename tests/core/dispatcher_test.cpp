/*
 * Checks that the dispatcher runs its tasks one by one on a thread other than the caller's,
 * carries on after a task that throws, and finishes its queue before it is destroyed. Most tests
 * keep the dispatcher in an inner block: its destructor waits for the queued tasks, so the results
 * can be read afterwards without further synchronisation. Where the moment matters, tasks and test
 * meet through signals instead of sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "lang/Signal.h"
#include "vnt/TaskDispatcher.h"

namespace {

TEST(TaskDispatcher, TasksRunOneAtATimeInOrderOffTheCallersThread) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> running(0);
  std::atomic<bool> overlapped(false);
  {
    lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
    for (int i = 0; i < 10; ++i) {
      dispatcher->enqueue([&, i] {
        // fetch_add returns the count before the addition, so anything but 0 means that another
        // task is still between its two counter updates.
        if (running.fetch_add(1) != 0) overlapped = true;
        {
          // Needed for the case the test is meant to catch: if tasks did overlap, unguarded
          // push_backs would corrupt the vectors instead of giving a clear failure.
          std::lock_guard<std::mutex> lock(mutex);
          order.push_back(i);
          threads.push_back(std::this_thread::get_id());
        }
        running.fetch_sub(1);
      });
    }
  }  // the destructor waits for all ten
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), order);
  for (std::thread::id id : threads) EXPECT_NE(std::this_thread::get_id(), id);
}

TEST(TaskDispatcher, ThrowingTaskIsLoggedAndTheQueueGoesOn) {
  testsupport::LogCapture log;
  std::atomic<int> after(0);
  {
    lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
    dispatcher->enqueue([] { throw std::runtime_error("boom"); });
    // Runs only if the worker outlives the exception of the task before it.
    dispatcher->enqueue([&] { ++after; });
  }
  EXPECT_EQ(1, after.load());
  auto lines = log.startingWith("Got exception: ");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Got exception: boom", lines[0].message);
  EXPECT_EQ("TaskDispatcher", lines[0].tag);
  EXPECT_EQ(lang::log::PRIORITY_WARNING, lines[0].priority);
}

// One of no std type holds up neither the task behind it nor a later one.
TEST(TaskDispatcher, TaskThrowingAnExceptionOfNoStdTypeHoldsUpNoOther) {
  std::atomic<int> after(0);
  {
    lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
    lang::Signal behind(false);
    dispatcher->enqueue([] { throw 7; });
    dispatcher->enqueue([&] {
      ++after;
      behind.set();
    });
    // Waits until the worker has got past the throwing task, so the next enqueue tests a
    // dispatcher that has already dealt with the exception.
    behind.wait(30000);
    dispatcher->enqueue([&] { ++after; });
  }  // the destructor waits for it
  EXPECT_EQ(2, after.load());
}

TEST(TaskDispatcher, DestructorWaitsForEveryQueuedTask) {
  std::atomic<int> ran(0);
  {
    lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
    for (int i = 0; i < 100; ++i) dispatcher->enqueue([&] { ++ran; });
  }
  EXPECT_EQ(100, ran.load());
}

TEST(TaskDispatcher, TaskEnqueuedByATaskJoinsTheSameWorker) {
  std::atomic<bool> innerRan(false);
  std::thread::id outer;
  std::thread::id inner;
  lang::Signal done(false);  // outlives the dispatcher
  {
    lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
    vnt::TaskDispatcher* raw = dispatcher;
    // The pointer is copied into the task. It stays valid because the test waits for done before
    // the dispatcher leaves its block.
    dispatcher->enqueue([&, raw] {
      outer = std::this_thread::get_id();
      raw->enqueue([&] {
        inner = std::this_thread::get_id();
        innerRan = true;
        done.set();
      });
    });
    // Without this wait the destructor could begin before the outer task has queued the inner one.
    ASSERT_TRUE(done.wait(30000));
  }
  EXPECT_TRUE(innerRan.load());
  EXPECT_EQ(outer, inner);
}

TEST(TaskDispatcher, ClearDropsTasksThatHaveNotStarted) {
  lang::Signal started(false);
  lang::Signal gate(false);
  std::atomic<int> ran(0);
  {
    lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
    // Holds the worker at the gate, so the two tasks behind it are certain to be still queued when
    // clear runs.
    dispatcher->enqueue([&] {
      started.set();
      gate.wait();
      ++ran;
    });
    // The different amounts tell which tasks ran: 1 means the first alone, 11 or 101 that one of
    // the others slipped through.
    dispatcher->enqueue([&] { ran += 10; });
    dispatcher->enqueue([&] { ran += 100; });
    // Clearing before the first task has started would drop that one too.
    ASSERT_TRUE(started.wait(30000));
    dispatcher->clear();
    gate.set();
  }
  EXPECT_EQ(1, ran.load());
}

TEST(TaskDispatcher, IdleDispatcherStartsAgainForTheNextBurst) {
  // Declared first: the signals outlive the dispatcher, whose end waits for its worker.
  lang::Signal done[5] = {lang::Signal(false), lang::Signal(false), lang::Signal(false), lang::Signal(false),
                          lang::Signal(false)};
  lang::Ptr<vnt::TaskDispatcher> dispatcher(new vnt::TaskDispatcher);
  for (int burst = 0; burst < 5; ++burst) {
    lang::Signal* signal = &done[burst];
    dispatcher->enqueue([signal] { signal->set(); });
    // Each burst is finished before the next is queued, so the dispatcher runs out of work in
    // between and has to pick up again.
    ASSERT_TRUE(signal->wait(30000)) << burst;
  }
  std::atomic<int> ran(0);
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) dispatcher->enqueue([&] { ++ran; });
    });
  // All producers must be done before the dispatcher is released, as they enqueue through this
  // same pointer.
  for (std::thread& p : producers) p.join();
  // Releasing the dispatcher waits for the remaining tasks; 4 threads with 200 tasks each make
  // 800.
  dispatcher = nullptr;
  EXPECT_EQ(800, ran.load());
}

}  // namespace
