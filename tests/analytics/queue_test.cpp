// The event queue, the bus listener and the converter.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "analytics/AnalyticsLogListener.h"
#include "analytics/EventConverter.h"
#include "analytics/EventQueue.h"
#include "vnt/Exception.h"

namespace {

using vnt::analytics::EventQueue;
using vnt::analytics::EventQueueListener;

// Follows events from the queue through the bus listener to the message sent to the collector.
// numbered() gives an event a serial number, so that a pop shows which events were dropped and in
// what order the rest come out. The listener test first calls the handlers directly and then goes
// through the bus, where listening has to be started before an event is logged. The converter
// tests depend on the process's time zone, so their fixture sets it and puts the old one back.
lang::analytics::Event numbered(int n) {
  lang::analytics::Event event;
  event.name = "e";
  event.parameters["n"] = std::to_string(n);
  return event;
}

// Notes at which step a notification came. The test must set `at` before each push or pop, and the
// queue must notify during that call, or the recorded steps would be off.
struct Notices : EventQueueListener {
  void onEventQueueChanged(ChangeType type) override { (type == PUSHED ? pushed : popped).push_back(at); }
  int at = 0;  // the push or pop being made
  std::vector<int> pushed, popped;
};

TEST(EventQueue, KeepsTheNewestThousandAndNotifiesEveryThirtiethPushAndPop) {
  EventQueue queue(30);
  Notices notices;
  queue.addListener(&notices);
  // With a duplicate registration each notice would be recorded twice, so pushed[1] would be 30
  // instead of 60.
  queue.addListener(&notices);  // once
  // One push more than the queue holds: event 1 is dropped and 2 to 1001 remain. 1001 / 30 gives
  // 33 whole steps, the last at push 990.
  for (int n = 1; n <= 1001; ++n) {
    notices.at = n;
    queue.pushLoggedEvent(numbered(n));
  }
  EXPECT_EQ(1000u, queue.size());
  EXPECT_TRUE(queue.isFull());
  ASSERT_GE(notices.pushed.size(), 2u);
  EXPECT_EQ(30, notices.pushed[0]);
  EXPECT_EQ(60, notices.pushed[1]);
  EXPECT_EQ(33u, notices.pushed.size());  // 30, 60, ..., 990

  for (int n = 2; n <= 1001; ++n) {
    // The first pop returns event 2, so the pop's number is one less than the event's.
    notices.at = n - 1;
    EXPECT_EQ(std::to_string(n), queue.popLoggedEvent().parameters["n"]);
  }
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_EQ((std::vector<int>{30, 60, 90}), std::vector<int>(notices.popped.begin(), notices.popped.begin() + 3));
  EXPECT_EQ(33u, notices.popped.size());
  try {
    queue.popLoggedEvent();
    ADD_FAILURE() << "popped an empty queue";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Tried to pop empty queue", e.what());
  }
  // The queue holds a pointer to a local that is destroyed before it, since notices was declared
  // later. Removing it first leaves no dangling pointer.
  queue.removeListener(&notices);
}

TEST(AnalyticsLogListener, AddsCommonParametersWithoutReplacingTheEventsOwn) {
  EventQueue queue(30);
  vnt::analytics::AnalyticsLogListener listener(nullptr, &queue);
  lang::analytics::Event common;
  common.parameters = {{"level", "9"}, {"country", "FI"}};
  listener.onAnalyticsCommonParameters(common);
  lang::analytics::Event event;
  event.name = "e";
  event.parameters = {{"level", "3"}};
  listener.onAnalyticsEvent(event);
  // The event's own level 3 wins over the common 9, and the missing country is filled in.
  EXPECT_EQ((std::map<std::string, std::string>{{"country", "FI"}, {"level", "3"}}), queue.popLoggedEvent().parameters);

  common.parameters = {{"a", "1"}};
  listener.onAnalyticsCommonParameters(common);
  // A new common set replaces the earlier one as a whole: "a" must be gone, not merged with "b".
  common.parameters = {{"b", "2"}};
  listener.onAnalyticsCommonParameters(common);
  event.parameters.clear();
  listener.onAnalyticsEvent(event);
  EXPECT_EQ((std::map<std::string, std::string>{{"b", "2"}}), queue.popLoggedEvent().parameters);

  // Registered on the bus only between start and stop.
  lang::analytics::log("before", {});
  listener.startListening();
  lang::analytics::log("during", {});
  listener.stopListening();
  lang::analytics::log("after", {});
  ASSERT_EQ(1u, queue.size());
  EXPECT_EQ("during", queue.popLoggedEvent().name);
}

class EventConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char const* tz = std::getenv("TZ");
    m_saved = tz ? tz : "";
    // An unset TZ and an empty one are different settings, so the flag remembers which it was for
    // TearDown.
    m_had = tz != nullptr;
    // POSIX offsets count westward, so -3 means three hours ahead of UTC; the part in angle
    // brackets is the zone's name.
    setenv("TZ", "<+03>-3", 1);
    tzset();
  }
  void TearDown() override {
    if (m_had)
      setenv("TZ", m_saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string m_saved;
  bool m_had = false;
};

TEST_F(EventConverterTest, LocalTimeWithMillisecondsZoneAndServerOffset) {
  long long const at = 1433156709LL * 1000 + 42;  // 2015-06-01 11:05:09.042 UTC
  struct Row {
    long long time;
    int offset;
    char const* expected;
  } const rows[] = {
      {at, 0, "2015-06-01T14:05:09.042+0300"},
      {at, 7200, "2015-06-01T16:05:09.042+0300"},
      {1433156709LL * 1000 + 5, 0, "2015-06-01T14:05:09.005+0300"},
  };
  // The offset is in seconds and moves the clock time while the zone suffix stays: 7200 turns
  // 14:05:09 into 16:05:09, still +0300. Milliseconds are padded to three digits, so 5 becomes
  // .005.
  for (Row const& row : rows) {
    lang::analytics::Event event;
    event.timestamp = row.time;
    event.name = "stage_progress";
    event.parameters = {{"score", "1500"}, {"grade", "2"}};
    vnt::analytics::Event const converted = vnt::analytics::EventConverter::eventToCollectorEvent(event, row.offset);
    EXPECT_EQ(row.expected, converted.timestamp());
    EXPECT_EQ("stage_progress", converted.type());
    ASSERT_EQ(2, converted.parameters_size());
    // Parameters leave the map in key order, so "grade" precedes "score" although it was listed
    // second.
    EXPECT_EQ("grade", converted.parameters(0).key());
    EXPECT_EQ("1500", converted.parameters(1).value());
  }
  EXPECT_EQ("[CONVERTED ORNVALE EVENT]: t(2015-06-01T14:05:09.042+0300) {\n  \"k\" : \"v\"\n}\n",
            vnt::analytics::EventConverter::eventToString([&] {
              vnt::analytics::Event e;
              e.set_type("t");
              e.set_timestamp(vnt::analytics::EventConverter::timeToString(at));
              vnt::analytics::Parameter* p = e.add_parameters();
              p->set_key("k");
              p->set_value("v");
              return e;
            }()));
}

}  // namespace
