// The worker kit under both policies: stop and release never let a queued or
// late result run, a released implementation is freed on the host's thread after
// its last task, and running tasks see the stop request.

#include "core/ServiceWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "lang/StopToken.h"
#include "lang/WorkerThreads.h"
#include "support/Flag.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ThrowingLog.h"
#include "vnt/Application.h"

namespace {

using testsupport::Flag;
using testsupport::pumpUntil;

// Spins (yielding) until the running task's stop request is raised.
void waitForStop() {
  // The limit keeps a stop request that never comes from hanging the run: the loop ends after 30
  // seconds and the caller finds the flag still unset.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!lang::StopToken::current().stopRequested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
}

TEST(ServiceWorkers, JoinedStopSignalsWaitsAndDropsEveryResult) {
  std::atomic<int> delivered{0};
  Flag started;
  // A plain bool is enough, since the task writes it and the test reads it only after stop has
  // waited for that task.
  bool sawStop = false;
  {
    vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Test");
    // A result queued before stop is dropped with the ones queued after it.
    ASSERT_TRUE(workers.start([&] { workers.post([&] { ++delivered; }); }));
    // This task posts only after it has seen the stop request, which gives a result queued while
    // stop is already waiting. The first task covers a result posted without waiting for stop.
    ASSERT_TRUE(workers.start([&] {
      started.set();
      waitForStop();
      sawStop = lang::StopToken::current().stopRequested();
      workers.post([&] { ++delivered; });
    }));
    // Stop must meet a task that is running. If it came before the task began, the task might
    // never see the request and sawStop would stay false.
    ASSERT_TRUE(started.wait());
    workers.stop();
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(0, workers.running());
    // Once stopped, the kit refuses new work by returning false, and the refused task must not run
    // either.
    EXPECT_FALSE(workers.start([&] { ++delivered; }));
  }
  // No update has run until now, so a result that survived the stop would still be queued and
  // would be counted here.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, delivered.load());
}

TEST(ServiceWorkers, JoinedWaitForIdleKeepsTheKitRunning) {
  vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Test");
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(workers.start([&] { ++ran; }));
  workers.waitForIdle();
  EXPECT_EQ(3, ran.load());
  // Needs no atomic, because the posted function sets it on this thread during the pump, not on
  // the worker.
  bool delivered = false;
  ASSERT_TRUE(workers.start([&] { workers.post([&] { delivered = true; }); }));
  EXPECT_TRUE(pumpUntil([&] { return delivered; }));
}

// An implementation freed by its kit's release, counting where it was freed.
struct Released {
  // Counts the objects now alive, so a test can wait for 0 to learn that its implementation was
  // freed without touching the freed pointer.
  static std::atomic<int> s_live;
  std::thread::id const host = std::this_thread::get_id();
  std::thread::id freedOn;
  // As a member, the kit is destroyed together with the object, so the function given to release
  // destroys the very kit that is calling it.
  vnt::ServiceWorkers workers{vnt::ServiceWorkers::RELEASED, "Test"};
  Released() { ++s_live; }
  ~Released() { --s_live; }
};
std::atomic<int> Released::s_live{0};

TEST(ServiceWorkers, ReleasedReturnsAtOnceAndFreesAfterTheLastTaskOnTheHostsThread) {
  Released* impl = new Released();
  Flag go;
  Flag started;
  std::atomic<int> delivered{0};
  std::thread::id freedOn;
  // The task uses the raw pointer after release has been called, which works only because the kit
  // delays the delete until this task has ended.
  ASSERT_TRUE(impl->workers.start([impl, &go, &started, &delivered] {
    started.set();
    go.wait();
    impl->workers.post([&delivered] { ++delivered; });
  }));
  ASSERT_TRUE(started.wait());

  // The task is still blocked on a flag that this thread sets further down. A release that waited
  // for the task would therefore never return.
  auto const before = std::chrono::steady_clock::now();
  impl->workers.release([impl, &freedOn] {
    freedOn = std::this_thread::get_id();
    delete impl;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_EQ(1, Released::s_live.load());

  go.set();
  // The task has to end before the delete is due, and the delete itself arrives through the pump.
  // That is why the freeing thread must equal this one.
  EXPECT_TRUE(pumpUntil([] { return Released::s_live.load() == 0; }));
  EXPECT_EQ(std::this_thread::get_id(), freedOn);
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(0, delivered.load());
}

TEST(ServiceWorkers, ReleasedWhileIdleFreesInsideRelease) {
  Released* impl = new Released();
  bool freed = false;
  // Queued from outside any task, so the kit counts as idle at release although a result is
  // pending. That result must be dropped and not delay the delete.
  impl->workers.post([] { FAIL() << "a result queued before release ran"; });
  impl->workers.release([impl, &freed] {
    delete impl;
    freed = true;
  });
  // Checked before any update, which proves that the delete ran inside the release call.
  EXPECT_TRUE(freed);
  for (int i = 0; i < 3; ++i) vnt::Application::update();
}

TEST(ServiceWorkers, AHeldChainKeepsAReleasedImplementationUntilItEnds) {
  Released* impl = new Released();
  // A hold counts as unfinished work without occupying a thread. After release the kit refuses a
  // further hold, and the matching unhold lets the delete go ahead through the pump.
  ASSERT_TRUE(impl->workers.hold());
  bool freed = false;
  impl->workers.release([impl, &freed] {
    delete impl;
    freed = true;
  });
  EXPECT_FALSE(freed);
  EXPECT_FALSE(impl->workers.hold());
  impl->workers.unhold();
  EXPECT_TRUE(pumpUntil([&] { return freed; }));
}

TEST(ServiceWorkers, AnExceptionLeavingATaskIsLoggedUnderTheTag) {
  testsupport::LogCapture log;
  {
    vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Tagged");
    ASSERT_TRUE(workers.start([] { throw std::runtime_error("broken reply"); }));
    // The record is written when the task fails on its worker thread, so the log may be read only
    // after the kit is idle.
    workers.waitForIdle();
  }
  bool found = false;
  for (auto const& record : log.records())
    if (record.tag == "Tagged" && record.priority == 1 && record.message.find("broken reply") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

// A listener that throws on the kit's record of a failed task (an allocation
// failing in it, say): the kit still counts the task as ended.
TEST(ServiceWorkers, ATaskWhoseFailureCannotBeLoggedStillEnds) {
  testsupport::ThrowingLog const throwing("Worker failed", testsupport::ThrowingLog::BAD_ALLOC);
  Released* impl = new Released();
  Flag go;
  ASSERT_TRUE(impl->workers.start([&go] {
    go.wait();
    throw std::runtime_error("broken reply");
  }));
  // Released while the task is blocked, so the delete depends on the failing task being counted as
  // ended. If the exception from the log skipped that step, the live count would never reach 0.
  impl->workers.release([impl] { delete impl; });
  go.set();
  EXPECT_TRUE(pumpUntil([] { return Released::s_live.load() == 0; }));
  EXPECT_TRUE(throwing.thrown());
}

TEST(ServiceWorkers, ManyThreadsStartAndPostWhileTheKitStops) {
  std::atomic<int> delivered{0};
  {
    vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Test");
    std::thread starters[4];
    for (auto& t : starters) {
      t = std::thread([&] {
        for (int i = 0; i < 50; ++i) {
          // A false result means the kit has stopped, so the thread gives up. Up to 4 × 50 = 200
          // tasks can start, and how many do depends on when stop lands.
          if (!workers.start([&] { workers.post([&] { ++delivered; }); })) break;
        }
      });
    }
    std::this_thread::yield();
    workers.stop();
    // The starters use the kit by reference and must be joined before the scope ends and destroys
    // it.
    for (auto& t : starters) t.join();
  }
  // Taken after the kit is gone: later updates must leave this number unchanged.
  int const atStop = delivered.load();
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(atStop, delivered.load());
  lang::workers::reap();
}

struct ReleasedService {
  vnt::ServiceWorkers workers{vnt::ServiceWorkers::RELEASED, "Test"};
};

TEST(ServiceWorkers, ReleasedKitJoinsItsThreadsWhenTheOwnerGoes) {
  // Reaping first keeps threads left over from earlier tests out of the baseline count.
  lang::workers::reap();
  int const threadsBefore = lang::workers::liveThreads();

  ReleasedService* service = new ReleasedService();
  testsupport::Flag proceed;
  bool destroyed = false;
  ASSERT_TRUE(service->workers.start([&proceed] { proceed.wait(); }));
  service->workers.release([service, &destroyed] {
    delete service;
    destroyed = true;
  });
  EXPECT_FALSE(destroyed);  // its task still runs
  proceed.set();
  ASSERT_TRUE(testsupport::pumpUntil([&destroyed] { return destroyed; }));
  // Compared with no further reap, so the task's thread must already be gone by the time the
  // owner's delete has finished.
  EXPECT_EQ(threadsBefore, lang::workers::liveThreads());
}

}  // namespace
