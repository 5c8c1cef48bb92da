#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/Event.h"
#include "lang/EventQueue.h"
#include "lang/Functor.h"

namespace {

using lang::Ptr;
using lang::event::Event;
using lang::event::Link;
using lang::event::RUN;

size_t activeRunListeners() {
  auto* table = lang::event::detail::getStorage(RUN, false);
  size_t n = 0;
  if (table)
    for (auto const& h : table->listeners) n += h->isActive() ? 1 : 0;
  return n;
}

// Every test starts and ends with an empty queue.
class Queue : public ::testing::Test {
 protected:
  void SetUp() override { lang::event::clearEvents(); }
  void TearDown() override { lang::event::clearEvents(); }
};

TEST_F(Queue, EmptyPassRunsNothingAndRunHasAListenerOnlyDuringPasses) {
  lang::event::process(0.1f);
  EXPECT_EQ(0u, activeRunListeners());
  size_t during = 0;
  lang::event::post(RUN, [&] { during = activeRunListeners(); });
  lang::event::process(0.0f);
  EXPECT_EQ(1u, during);
  EXPECT_EQ(0u, activeRunListeners());
}

struct DelayCase {
  float delay;
  float dt;
  int pass;  // the pass in which the call runs
};

TEST_F(Queue, DelayedCallRunsInThePassThatBringsItToZero) {
  DelayCase const cases[] = {
      {0.0f, 0.0f, 1},   // post with dt 0 still runs
      {0.0f, 0.2f, 1},
      {-1.0f, 0.0f, 1},  // negative behaves like 0
      {0.5f, 0.2f, 3},   // 0.3, 0.1, -0.1
      {1.0f, 0.5f, 2},
      {0.3f, 0.1f, 4},   // single precision: 0.3f - 3 * 0.1f stays just above 0
      {0.0f, -0.5f, 0},  // a negative frame time pushes even an undelayed call back
  };
  for (DelayCase const& c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " dt " << c.dt);
    int ranIn = 0;
    int pass = 0;
    lang::event::postDelay(c.delay, RUN, [&] { ranIn = pass; });
    for (pass = 1; pass <= 6 && ranIn == 0; ++pass) lang::event::process(c.dt);
    EXPECT_EQ(c.pass, ranIn);
    lang::event::clearEvents();
  }
}

TEST_F(Queue, CallPostedFromAQueuedCallRunsInTheFollowingPass) {
  std::vector<int> runs;
  int pass = 1;
  lang::event::post(RUN, [&] {
    runs.push_back(pass);
    lang::event::post(RUN, [&] { runs.push_back(pass); });
  });
  lang::event::process(0.0f);
  EXPECT_EQ((std::vector<int>{1}), runs);
  pass = 2;
  lang::event::process(0.0f);
  EXPECT_EQ((std::vector<int>{1, 2}), runs);
}

TEST_F(Queue, DueCallsRunInOrderOfAdditionAndWaitingOnesKeepTheirPlace) {
  std::string order;
  lang::event::postDelay(0.3f, RUN, [&] { order += "A"; });
  lang::event::postDelay(0.1f, RUN, [&] { order += "B"; });
  lang::event::postDelay(0.9f, RUN, [&] { order += "C"; });
  lang::event::process(0.4f);
  EXPECT_EQ("AB", order);
  lang::event::post(RUN, [&] { order += "D"; });
  lang::event::process(0.6f);  // C is due now too and was added before D
  EXPECT_EQ("ABCD", order);
}

TEST_F(Queue, ThrowingCallLeavesProcessAndTheNextPassResumesAfterIt) {
  Event<void(int)> e;
  std::string order;
  Ptr<Link> l = lang::event::listen(e, [&](int n) {
    order += std::to_string(n);
    if (n == 2) throw std::runtime_error("game callback failed");
  });
  lang::event::postDelay(0.15f, RUN, [&] { order += "W"; });  // visited before the failure
  lang::event::post(e, 1);
  lang::event::post(e, 2);
  lang::event::post(e, 3);
  EXPECT_THROW(lang::event::process(0.1f), std::runtime_error);
  EXPECT_EQ("12", order);
  EXPECT_EQ(0u, activeRunListeners());
  lang::event::post(e, 4);
  lang::event::process(0.1f);  // resumes at 3; W is not visited, so not decreased, in this pass
  EXPECT_EQ("1234", order);
  lang::event::process(0.1f);
  EXPECT_EQ("1234W", order);
  lang::event::process(0.1f);
  EXPECT_EQ("1234W", order);
  lang::event::call(e, 5);  // the failed dispatch left the event usable
  EXPECT_EQ("1234W5", order);
}

TEST_F(Queue, ThrowingRunFunctionLeavesRunUsableAndTheRestRunsNextPass) {
  std::string order;
  lang::event::post(RUN, [&] { order += "a"; });
  lang::event::post(RUN, [&] {
    order += "b";
    throw std::runtime_error("x");
  });
  lang::event::post(RUN, [&] { order += "c"; });
  EXPECT_THROW(lang::event::process(0.0f), std::runtime_error);
  EXPECT_EQ("ab", order);
  lang::event::call(RUN, [&] { order += "!"; });  // Idle again, and nobody listens outside a pass
  lang::event::process(0.0f);
  EXPECT_EQ("abc", order);
}

TEST_F(Queue, RunListenersChangedByARunFunctionApplyFromTheNextCall) {
  std::vector<std::string> seen;
  Ptr<Link> early = lang::event::listen(RUN, [&](lang::event::RunFunction const&) { seen.push_back("early"); });
  Ptr<Link> late;
  lang::event::post(RUN, [&] {
    seen.push_back("f1");
    early = nullptr;
    late = lang::event::listen(RUN, [&](lang::event::RunFunction const&) { seen.push_back("late"); });
  });
  lang::event::post(RUN, [&] { seen.push_back("f2"); });
  lang::event::post(RUN, [&] {
    seen.push_back("f3");
    late = nullptr;
  });
  lang::event::post(RUN, [&] { seen.push_back("f4"); });
  lang::event::process(0.0f);
  // Registration order: "early" precedes the pass's listener, "late" follows it; a
  // listener released during a dispatch is not called in it.
  EXPECT_EQ((std::vector<std::string>{"early", "f1", "f2", "late", "f3", "f4"}), seen);
  EXPECT_EQ(0u, activeRunListeners());
}

TEST_F(Queue, PostedRaisingReachesTheListenersPresentWhenItRuns) {
  Event<void(std::string const&, int)> e;
  std::vector<std::string> seen;
  Ptr<Link> l = lang::event::listen(e, [&](std::string const& s, int n) { seen.push_back(s + std::to_string(n)); });
  std::string text = "before";
  lang::event::post(e, text, 1);  // an lvalue is copied at post time
  text = "after";
  lang::event::post(e, std::string("moved"), 2);
  lang::event::process(0.0f);
  EXPECT_EQ((std::vector<std::string>{"before1", "moved2"}), seen);

  lang::event::post(e, text, 3);
  l = nullptr;  // the owner goes away before the call runs
  lang::event::process(0.0f);
  EXPECT_EQ(2u, seen.size());

  {
    Event<void()> shortLived;
    lang::event::post(shortLived);
  }
  lang::event::process(0.0f);  // an event object that died meanwhile is no obstacle
}

TEST_F(Queue, PostedArgumentsLiveUntilTheCallHasRun) {
  Event<void(std::shared_ptr<int>)> e;
  auto value = std::make_shared<int>(7);
  int got = 0;
  Ptr<Link> l = lang::event::listen(e, [&](std::shared_ptr<int> p) { got = *p; });
  lang::event::postDelay(0.5f, e, value);
  EXPECT_EQ(2, value.use_count());
  lang::event::process(0.2f);
  EXPECT_EQ(2, value.use_count());
  lang::event::process(0.4f);
  EXPECT_EQ(7, got);
  EXPECT_EQ(1, value.use_count());
}

TEST_F(Queue, RunCarriesFunctorsAndReachesOtherRunListenersToo) {
  int ran = 0;
  struct Counter {
    void add(int n) { *total += n; }
    int* total;
  } counter{&ran};
  lang::event::post(RUN, lang::Functor(&Counter::add, &counter, 5));
  lang::event::process(0.0f);
  EXPECT_EQ(5, ran);

  // Someone else listening on RUN hears the pass's calls as well.
  int overheard = 0;
  Ptr<Link> spy = lang::event::listen(RUN, [&](lang::event::RunFunction const&) { ++overheard; });
  lang::event::post(RUN, [&] { ++ran; });
  lang::event::process(0.0f);
  EXPECT_EQ(6, ran);
  EXPECT_EQ(1, overheard);
  spy = nullptr;
  EXPECT_EQ(0u, activeRunListeners());
}

// The guard is read when the entry's turn comes: a call earlier in the same pass
// that moves the generation drops the guarded calls behind it, delayed ones too.
TEST_F(Queue, GuardedRunFunctionRunsOnlyWhileItsGenerationHolds) {
  using lang::event::detail::Guard;
  std::atomic<uint64_t> generation{1};
  Guard const guard{&generation, 1};
  std::vector<std::string> ran;
  auto add = [&](float delay, std::string name, Guard g) {
    lang::event::detail::addRunQueue(delay, [&ran, name] { ran.push_back(name); }, g);
  };
  add(0, "a", guard);
  lang::event::detail::addRunQueue(0, [&] { ++generation; }, Guard());
  add(0, "b", guard);
  add(0, "c", Guard());
  add(0, "d", Guard{&generation, 2});
  lang::event::process(0.1f);  // undelayed calls only: the pass's tight loop
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), ran);

  add(0.5f, "late", Guard{&generation, 2});
  add(0.5f, "stale", guard);
  add(0, "e", Guard{&generation, 2});
  lang::event::process(0.1f);  // a delayed call in the queue: the general walk
  lang::event::detail::addRunQueue(0, [&] { ++generation; }, Guard());
  lang::event::process(0.0f);  // moves the generation before the delayed calls are due
  lang::event::process(1.0f);
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d", "e"}), ran);

  // With another listener on RUN each call goes through a dispatch of its own.
  Ptr<Link> other = lang::event::listen(RUN, [](lang::event::RunFunction const&) {});
  add(0, "f", Guard{&generation, 3});
  add(0, "g", guard);
  lang::event::process(0.1f);
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d", "e", "f"}), ran);
}

TEST_F(Queue, ClearEventsDropsStagedAndQueuedCallsWithoutRunningThem) {
  auto held = std::make_shared<int>(0);
  int ran = 0;
  lang::event::postDelay(1.0f, RUN, [&ran, held] { ++ran; });
  lang::event::process(0.0f);  // now queued
  lang::event::post(RUN, [&ran, held] { ++ran; });  // staged
  EXPECT_EQ(3, held.use_count());
  lang::event::clearEvents();
  EXPECT_EQ(1, held.use_count());
  lang::event::process(5.0f);
  EXPECT_EQ(0, ran);
  lang::event::post(RUN, [&ran] { ++ran; });
  lang::event::process(0.0f);
  EXPECT_EQ(1, ran);
}

TEST_F(Queue, ClearEventsAfterAFailedPassRestartsAtTheFront) {
  int ran = 0;
  lang::event::post(RUN, [] { throw std::runtime_error("x"); });
  EXPECT_THROW(lang::event::process(0.0f), std::runtime_error);
  lang::event::clearEvents();
  lang::event::post(RUN, [&] { ++ran; });
  lang::event::process(0.0f);
  EXPECT_EQ(1, ran);
}

using QueueDeathTest = Queue;

TEST_F(QueueDeathTest, MisuseInsideAPassStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        lang::event::post(RUN, [] { lang::event::process(0.0f); });
        lang::event::process(0.0f);
      },
      "from inside a pass");
  EXPECT_DEATH(
      {
        lang::event::post(RUN, [] { lang::event::clearEvents(); });
        lang::event::process(0.0f);
      },
      "from inside a pass");
  EXPECT_DEATH(
      {
        lang::event::post(RUN, [] { lang::event::call(RUN, [] {}); });
        lang::event::process(0.0f);
      },
      "recursive call to event");
}

}  // namespace
