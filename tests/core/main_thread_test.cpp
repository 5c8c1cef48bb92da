/*
 * Exercises the queue that hands callbacks from any thread to the one calling
 * vnt::Application::update(). Each test queues lambdas under an owner's address, drives the
 * updates itself and compares what the lambdas recorded. The queue is shared by the whole process
 * and also carries plain lang::event posts, so the fixture empties it before and after a test. The
 * later tests add a fake clock for delays and real threads that queue or cancel while updates run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeClock.h"
#include "support/Pump.h"
#include "vnt/MainThread.h"

namespace {

// The two int members serve only as distinct owner addresses; their values are never read.
class MainThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // Null cancels for every owner, and clearEvents drops whatever else is queued. The lambdas
    // capture locals by reference, so one left over from an earlier test would write into a stack
    // frame that is gone.
    vnt::cancelPendingCallbacks(nullptr);
    lang::event::clearEvents();
  }
  void TearDown() override {
    vnt::cancelPendingCallbacks(nullptr);
    lang::event::clearEvents();
  }
  int m_ownerA = 0;
  int m_ownerB = 0;
};

TEST_F(MainThread, CallbacksRunInOrderInsideALaterUpdateOnly) {
  std::vector<int> ran;
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(1); });
  vnt::runOnMainThread(&m_ownerA, [&] {
    ran.push_back(2);
    // Queued while the first update is still running, so that update must end with {1, 2} and
    // leave 3 for the second.
    vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(3); });  // the next update
  });
  EXPECT_TRUE(ran.empty());  // nothing runs without update
  vnt::Application::update();
  EXPECT_EQ((std::vector<int>{1, 2}), ran);
  vnt::Application::update();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);
}

TEST_F(MainThread, CancelledOwnerLosesQueuedCallbacksButNotLaterOnes) {
  std::vector<std::string> ran;
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back("a-old"); });
  vnt::runOnMainThread(&m_ownerB, [&] { ran.push_back("b"); });
  // Takes out "a-old" only; "b" belongs to another owner and keeps its place ahead of "a-new".
  vnt::cancelPendingCallbacks(&m_ownerA);
  // Same address registered again before the update: only the new callback runs.
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back("a-new"); });
  vnt::Application::update();
  EXPECT_EQ((std::vector<std::string>{"b", "a-new"}), ran);

  // The owner stays registered after its callbacks ran.
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back("a-more"); });
  vnt::Application::update();
  EXPECT_EQ("a-more", ran.back());
}

TEST_F(MainThread, NullOwnerCancelDropsEveryOwner) {
  int ran = 0;
  vnt::runOnMainThread(&m_ownerA, [&] { ++ran; });
  vnt::runOnMainThread(&m_ownerB, [&] { ++ran; });
  // A callback may be queued without an owner; the null cancel has to drop it too.
  vnt::runOnMainThread(nullptr, [&] { ++ran; });
  vnt::cancelPendingCallbacks(nullptr);
  vnt::Application::update();
  EXPECT_EQ(0, ran);
}

TEST_F(MainThread, CallbackMayCancelItsOwnerAndLaterOnesAreDropped) {
  std::vector<int> ran;
  vnt::runOnMainThread(&m_ownerA, [&] {
    ran.push_back(1);
    vnt::cancelPendingCallbacks(&m_ownerA);
  });
  // Already queued when the first callback cancels, yet it must not run although the same update
  // is under way.
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(2); });
  vnt::Application::update();
  EXPECT_EQ((std::vector<int>{1}), ran);
}

TEST_F(MainThread, CallbacksKeepTheirPlaceAmongOtherQueuedCalls) {
  std::vector<std::string> ran;
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back("a"); });
  // Posted straight to the event queue between two owned callbacks; the expected order shows that
  // both kinds share one sequence.
  lang::event::post(lang::event::RUN, lang::event::RunFunction([&] { ran.push_back("posted"); }));
  vnt::runOnMainThread(&m_ownerB, [&] { ran.push_back("b"); });
  vnt::Application::update();
  EXPECT_EQ((std::vector<std::string>{"a", "posted", "b"}), ran);
}

TEST_F(MainThread, ThrowingCallbackLeavesUpdateAndTheRestRunNextTime) {
  std::vector<int> ran;
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(1); });
  vnt::runOnMainThread(&m_ownerA, [&] {
    ran.push_back(2);
    throw std::runtime_error("callback failed");
  });
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(3); });
  // Callback 2 records its number and then throws, so 3 is still waiting when the exception leaves
  // update.
  EXPECT_THROW(vnt::Application::update(), std::runtime_error);
  EXPECT_EQ((std::vector<int>{1, 2}), ran);
  vnt::Application::update();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);  // nothing twice
}

TEST_F(MainThread, ClearedQueueDropsOldCallbacksAndNewOnesStillRun) {
  std::vector<int> ran;
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(1); });
  vnt::runOnMainThread(&m_ownerB, [&] { ran.push_back(2); });
  // Empties the queue without cancelling either owner. Callback 3 must still run for the same
  // owner, and the second update would reveal 1 or 2 arriving late.
  lang::event::clearEvents();
  vnt::runOnMainThread(&m_ownerA, [&] { ran.push_back(3); });
  vnt::Application::update();
  vnt::Application::update();
  EXPECT_EQ((std::vector<int>{3}), ran);
}

TEST_F(MainThread, DelayedCallbackWaitsForUpdateTime) {
  testsupport::FakeClock clock;
  int ran = 0;
  vnt::runOnMainThreadDelay(&m_ownerA, 0.5f, [&] { ++ran; });
  // Two frames add up to 400, short of the half second asked for; the third reaches 600 and the
  // callback runs.
  clock.frame(200);
  clock.frame(200);
  EXPECT_EQ(0, ran);
  clock.frame(200);
  EXPECT_EQ(1, ran);
}

TEST_F(MainThread, WorkersHandResultsBackInOrderPerOwner) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  int owners[kThreads];
  std::vector<std::vector<int>> seen(kThreads);  // host's thread only
  std::atomic<int> total(0);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        vnt::runOnMainThread(&owners[t], [&, t, i] {
          seen[t].push_back(i);
          ++total;
        });
    });
  }
  // Pumps while the workers are still queueing, so adding and running overlap until all 4 * 500
  // callbacks have run.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return total.load() == kThreads * kPerThread; }));
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size());
    // Only the order within one owner is checked; callbacks of different owners may interleave
    // freely.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(i, seen[t][i]);
  }
}

TEST_F(MainThread, CancelFromAnotherThreadStopsCallbacksThatHaveNotRun) {
  std::atomic<int> ran(0);
  for (int i = 0; i < 100; ++i) vnt::runOnMainThread(&m_ownerA, [&] { ++ran; });
  std::thread canceller([&] { vnt::cancelPendingCallbacks(&m_ownerA); });
  // Joined before the update, so the cancel is complete and not one of the 100 may run.
  canceller.join();
  vnt::Application::update();
  EXPECT_EQ(0, ran.load());

  // Racing an update: every callback either ran before the cancel or never.
  std::atomic<bool> cancelled(false);
  std::atomic<int> afterCancel(0);
  for (int i = 0; i < 2000; ++i)
    vnt::runOnMainThread(&m_ownerB, [&] {
      if (cancelled.load()) ++afterCancel;
    });
  std::thread racer([&] {
    vnt::cancelPendingCallbacks(&m_ownerB);
    // Set only after the cancel has returned, so a callback that reads true finished its own check
    // before the cancel took effect or ran in spite of it.
    cancelled = true;
  });
  vnt::Application::update();
  racer.join();
  EXPECT_LE(afterCancel.load(), 1);  // at most the one already past its check
}

}  // namespace
