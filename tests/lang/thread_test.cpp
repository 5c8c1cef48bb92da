/*
 * Exercises lang::Thread, lang::Signal and the lang::System clocks with real threads and real
 * time. Signals hold a worker at a known point while the test moves, drops or joins its Thread,
 * and atomics carry back what the body did. Where a worker may still be running when the test
 * ends, what it touches is held by shared pointers rather than captured by reference. Fatal
 * outcomes run as death tests, whose child process prints logged errors to stderr for matching.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/Signal.h"
#include "lang/System.h"
#include "lang/Thread.h"

namespace {

using lang::Ptr;
using lang::Signal;
using lang::Thread;

// Limit for waits that should succeed. A passing wait returns as soon as its signal is set, so the
// size costs time only when a test fails.
constexpr unsigned kGenerousMs = 20000;

struct ErrorRecorder : lang::log::Listener {
  ErrorRecorder() { lang::log::addListener(this); }
  ~ErrorRecorder() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    if (e.priority <= lang::log::PRIORITY_ERROR) errors.fetch_add(1);
  }
  // Atomic because the log event may arrive on a worker thread.
  std::atomic<int> errors{0};
};

// Reports where the last reference to a shared value was dropped. The report is
// shared with the deleter, so it outlives the deleter's set() on the worker.
struct Report {
  std::thread::id releasedOn;
  Signal released{false};
};

// The deleter runs on whichever thread drops the last copy, which is how a test learns where a
// body's captures were destroyed.
std::shared_ptr<int> trackedValue(std::shared_ptr<Report> const& report) {
  return std::shared_ptr<int>(new int(0), [report](int* p) {
    delete p;
    // Stored before the signal is set, so a test that has seen `released` can read this plain
    // field without a race.
    report->releasedOn = std::this_thread::get_id();
    report->released.set();
  });
}

TEST(Thread, DetachedTemporaryFinishesAndFreesItsBodyOnTheWorker) {
  auto report = std::make_shared<Report>();
  Signal go(false);
  std::atomic<bool> ran{false};
  {
    std::shared_ptr<int> captured = trackedValue(report);
    Thread(lang::Functor([captured, &go, &ran] {
             go.wait();
             ran = true;
           }),
           false);
  }  // the temporary is gone and detached; the worker holds the only reference now
  // Opened only after the local copy is gone. If the worker could finish earlier, the test thread
  // might drop the last reference and the id check would fail.
  go.set();
  // The captures die after the body returns, so this one wait also covers `ran`. It is an ASSERT
  // because releasedOn means nothing until the release has happened.
  ASSERT_TRUE(report->released.wait(kGenerousMs));
  EXPECT_TRUE(ran);
  EXPECT_NE(std::this_thread::get_id(), report->releasedOn);
}

TEST(Thread, JoiningThreadWaitsForItsBodyWhenReleasedOrTemporary) {
  std::atomic<bool> finished{false};
  Ptr<Thread> t(new Thread(lang::Functor([&finished] {
                             Thread::sleep(20);  // widens the window a missing join would show
                             finished = true;
                           }),
                           true));
  EXPECT_TRUE(t->joinable());
  // Drops the only reference, so ~Thread runs here and must block until the body returns; nothing
  // else waits before the check.
  t = nullptr;
  EXPECT_TRUE(finished);

  finished = false;
  // The temporary dies at the end of this full expression, so its join is complete before the next
  // statement.
  Thread(lang::Functor([&finished] {
           Thread::sleep(20);
           finished = true;
         }),
         true);
  EXPECT_TRUE(finished);
}

// This exception counts as a normal end of the body: nothing is logged as an error and the process
// goes on, unlike the exceptions in the death tests below.
TEST(Thread, InterruptedBodyEndsQuietly) {
  ErrorRecorder recorder;
  std::atomic<bool> after{false};
  {
    // The inner scope joins the worker, so both checks see its final state. The recorder is
    // declared earlier and is still listening when the body ends.
    Thread t(lang::Functor([&after] {
               throw lang::ThreadInterruptedException();
               after = true;
             }),
             true);
  }
  EXPECT_FALSE(after);
  EXPECT_EQ(0, recorder.errors.load());
}

TEST(Thread, MoveTransfersJoinabilityAndJoinIsIdempotent) {
  Signal go(false);
  Thread a(lang::Functor([&go] { go.wait(); }), true);
  Thread b;
  EXPECT_FALSE(b.joinable());
  EXPECT_EQ(0, b.priority());
  // Allowed because b holds no thread yet; assigning onto a joinable one ends the process.
  b = std::move(a);
  EXPECT_FALSE(a.joinable());
  EXPECT_TRUE(b.joinable());
  b.setPriority(b.priority());  // the default policy only knows its own priority
  Thread c(std::move(b));
  EXPECT_FALSE(b.joinable());
  EXPECT_TRUE(c.joinable());
  // Must come before the join: the body is blocked on `go`, so joining first would hang.
  go.set();
  c.join();
  EXPECT_FALSE(c.joinable());
  // Nothing is attached any more, so a second join and closeThread() must simply return.
  c.join();
  c.closeThread();
}

TEST(Thread, ThreadDroppingTheLastReferenceToItselfDetaches) {
  // The slot lets the body reach the Thread that runs it, which does not exist yet when the
  // functor is built.
  auto slot = std::make_shared<Ptr<Thread>>();
  auto go = std::make_shared<Signal>(false);
  auto done = std::make_shared<Signal>(false);  // shared: the worker may still be inside set()
  {
    Ptr<Thread> t(new Thread(lang::Functor([slot, go, done] {
                               go->wait();
                               *slot = nullptr;  // ~Thread runs here, on the thread itself
                               done->set();
                             }),
                             true));
    *slot = t;
  }
  // By now the slot is filled and `t` is gone, so the body's reset drops the last reference. A
  // destructor that joined here would wait for its own thread.
  go->set();
  EXPECT_TRUE(done->wait(kGenerousMs));
}

TEST(Thread, StaticOperations) {
  EXPECT_GE(Thread::hardwareConcurrency(), 1u);
  EXPECT_EQ(static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)), Thread::hardwareConcurrency());
  Thread::yield();
  Thread::busyYield();
  int64_t start = lang::System::currentTimeMillis();
  // 1020 ms splits into 1 s and 20,000,000 ns. The check below leaves 20 ms of slack, yet a sleep
  // that lost its whole second would fall short.
  Thread::sleep(1020);  // whole seconds and the rest as nanoseconds
  EXPECT_GE(lang::System::currentTimeMillis() - start, 1000);
}

// Writes error records to stderr, where the death-test matcher reads them.
struct StderrLog : lang::log::Listener {
  StderrLog() { lang::log::addListener(this); }
  ~StderrLog() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    if (e.priority == lang::log::PRIORITY_ERROR)
      std::fprintf(stderr, "[%s] %s\n", e.function ? e.function : "", e.message.c_str());
  }
};

TEST(ThreadDeathTest, EscapingExceptionLogsAndTerminates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The joining temporary keeps the child inside the statement until the exception has escaped the
  // worker and ended the process.
  EXPECT_DEATH(
      {
        StderrLog log;
        Thread(lang::Functor([] { throw lang::Exception(lang::Format("boom")); }), true);
      },
      "\\[executeThread\\] Unhandled exception, terminating\\. Exception message: boom");
  // An int carries no message, so the pattern expects the line to end right after "terminating".
  EXPECT_DEATH(
      {
        StderrLog log;
        Thread(lang::Functor([] { throw 42; }), true);
      },
      "\\[executeThread\\] Unhandled exception, terminating\n");
}

TEST(ThreadDeathTest, AssigningOntoAJoinableThreadTerminates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The signal is never set, so the body cannot have finished when the assignment runs. Passing
  // false makes the destructor detach, but until then the thread still counts as joinable.
  EXPECT_DEATH(
      {
        StderrLog log;
        Signal never(false);
        Thread running(lang::Functor([&never] { never.wait(); }), false);
        running = Thread();
      },
      "\\[operator=\\] Assigning to joinable lang::Thread, terminating \\.\\.");
}

TEST(Signal, ZeroTimeoutAnswersAtOnce) {
  EXPECT_TRUE(Signal(true).wait(0));
  EXPECT_FALSE(Signal(false).wait(0));
}

TEST(Signal, StaysSetForEveryWaiterUntilReset) {
  Signal s(false);
  s.set();
  // Waiting does not use the signal up: one set() serves all rounds, and a signal that cleared
  // itself would hang the second round.
  for (int i = 0; i < 3; ++i) {
    s.wait();
    EXPECT_TRUE(s.wait(0));
  }
  s.reset();
  EXPECT_FALSE(s.wait(0));
}

TEST(Signal, TimedWaitLastsAboutItsTimeout) {
  Signal s(false);
  int64_t start = lang::System::currentTimeMillis();
  EXPECT_FALSE(s.wait(120));
  int64_t elapsed = lang::System::currentTimeMillis() - start;
  EXPECT_GE(elapsed, 120);
  // Loose enough for a slow machine, but a timeout of 120 taken as seconds would still fail.
  EXPECT_LT(elapsed, 10000);
}

TEST(Signal, SetFromAnotherThreadWakesEveryWaiterEarly) {
  Signal s(false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (s.wait(kGenerousMs)) woken.fetch_add(1);
    });
  std::thread plain([&] {
    s.wait();
    woken.fetch_add(1);
  });
  int64_t start = lang::System::currentTimeMillis();
  // Some waiters may not have started waiting yet; they pass all the same because the signal stays
  // set.
  s.set();
  for (auto& t : waiters) t.join();
  plain.join();
  // Three timed waiters and one untimed make 4; a timed waiter that ran out would not be counted.
  EXPECT_EQ(4, woken.load());
  EXPECT_LT(lang::System::currentTimeMillis() - start, static_cast<int64_t>(kGenerousMs));
}

TEST(System, ClockNeverGoesBackAcrossThreads) {
  int64_t previous = lang::System::currentTimeMillis();
  for (int round = 0; round < 50; ++round) {
    int64_t seen = 0;
    std::thread reader([&seen] { seen = lang::System::currentTimeMillis(); });
    reader.join();
    EXPECT_GE(seen, previous);
    int64_t now = lang::System::currentTimeMillis();
    EXPECT_GE(now, seen);
    previous = now;
  }
  int64_t millis = lang::System::currentTimeMillis();
  int64_t micros = lang::System::currentTimeMicros();
  // Micros are read second, so after truncation they cannot be behind: 5000400 / 1000 is 5000,
  // against millis of 5000.
  EXPECT_GE(micros / 1000, millis);
  EXPECT_LT(micros / 1000 - millis, 1000);
}

}  // namespace
