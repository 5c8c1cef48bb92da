#include <gtest/gtest.h>

#include <vector>

#include "support/FakeClock.h"
#include "vnt/Timer.h"

namespace {

// Frames of half a second: update clamps each to 0.2 s.
constexpr int64_t kLongFrame = 500;

// The update in which a delay of `seconds` falls due with steps of 0.2 s.
int dueFrame(float seconds) {
  int frame = 0;
  while (seconds > 0.0f) {
    seconds -= 0.2f;
    ++frame;
  }
  return frame < 1 ? 1 : frame;
}

TEST(Timer, FiresOnceWhenClampedUpdateTimeAddsUpToItsSeconds) {
  testsupport::FakeClock clock;
  int fired = 0;
  int firedAt = 0;
  vnt::Timer timer([&] { ++fired; });
  timer.start(3);
  EXPECT_TRUE(timer.isActive());
  int const due = dueFrame(3.0f);
  ASSERT_GE(due, 15);
  for (int frame = 1; frame <= due + 5; ++frame) {
    clock.frame(kLongFrame);
    if (fired && !firedAt) firedAt = frame;
  }
  EXPECT_EQ(1, fired);
  EXPECT_EQ(due, firedAt);  // more than 3 s of real time: 7.5 s of half-second frames
  EXPECT_FALSE(timer.isActive());
}

TEST(Timer, ZeroFiresInTheNextUpdateNotBefore) {
  testsupport::FakeClock clock;
  int fired = 0;
  vnt::Timer timer([&] { ++fired; });
  timer.start(0);
  EXPECT_EQ(0, fired);
  clock.frame(0);
  EXPECT_EQ(1, fired);
}

TEST(Timer, CancelAndRestartLeaveOneArming) {
  testsupport::FakeClock clock;
  int fired = 0;
  vnt::Timer timer([&] { ++fired; });
  timer.start(0);
  timer.cancel();
  EXPECT_FALSE(timer.isActive());
  timer.cancel();  // inactive: nothing
  clock.frame(200);
  EXPECT_EQ(0, fired);

  timer.start(1);
  timer.start(1);  // replaces the first
  for (int i = 0; i < 10; ++i) clock.frame(200);
  EXPECT_EQ(1, fired);
}

TEST(Timer, HandlerThatRestartsMakesItPeriodic) {
  testsupport::FakeClock clock;
  std::vector<int> firedAt;
  int frame = 0;
  vnt::Timer timer;
  timer.setHandler([&] {
    firedAt.push_back(frame);
    if (firedAt.size() < 3) timer.start(1);
  });
  timer.start(1);
  for (frame = 1; frame <= 30; ++frame) clock.frame(200);
  int const period = dueFrame(1.0f);
  EXPECT_EQ((std::vector<int>{period, 2 * period, 3 * period}), firedAt);
}

TEST(Timer, DestroyedOrCopiedTimersKeepTheirOwnArming) {
  testsupport::FakeClock clock;
  int fired = 0;
  {
    vnt::Timer doomed([&] { ++fired; });
    doomed.start(0);
  }
  vnt::Timer original([&] { fired += 10; });
  original.start(0);
  vnt::Timer copy(original);
  EXPECT_FALSE(copy.isActive());
  vnt::Timer assigned;
  assigned = original;  // only the handler
  EXPECT_FALSE(assigned.isActive());
  assigned.start(0);
  clock.frame(0);
  EXPECT_EQ(20, fired);  // the original and the assigned one; the destroyed one never
}

TEST(TimerDeathTest, StartWithoutHandlerIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(vnt::Timer().start(1), "m_handler");
}

}  // namespace
