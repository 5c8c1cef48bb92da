// Typed events and their parameter texts, sales dates, the send rules, and the
// app-tracking placeholder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "analytics/AnalyticsImpl.h"
#include "support/LogCapture.h"
#include "vnt/Analytics.h"
#include "vnt/AppTrack.h"
#include "vnt/Exception.h"

namespace {

using vnt::Analytics;
using Parameters = std::map<std::string, std::string>;

// Checks that what a caller hands to the analytics facade comes out as the expected texts,
// refusals and log lines. The parameters of an event are read from a static table keyed by the
// event's address, not from the event object. stored() is the shared way in: it takes the table's
// mutex and returns a copy, so a comparison needs no lock and the copy outlives the event. An
// event without an entry reads as an empty map, which is how the tests recognise that nothing was
// recorded. The date and app-tracking tests also capture the log, to count its lines.
Parameters stored(Analytics::BaseEvent const& event) {
  std::lock_guard<std::recursive_mutex> lock(Analytics::Impl::s_mutex);
  auto it = Analytics::Impl::s_eventsData.find(&event);
  return it == Analytics::Impl::s_eventsData.end() ? Parameters() : it->second;
}

TEST(AnalyticsEvents, TypedSettersStoreTheirNamesAndTexts) {
  struct Row {
    char const* name;
    std::function<Parameters()> fill;
    Parameters expected;
  };
  // Each row builds its own event inside the lambda and returns a copy of the texts before that
  // event is destroyed. The expected keys differ by event type: a stage id is
  // "player_progress_event_stage_id", "stage_progress_stage_id" or "tutorial_progress_stage_id".
  // Renaming one changes what the collector receives.
  Row const rows[] = {
      {"base setters",
       [] {
         Analytics::SpendEvent e;
         e.setParameter("s", std::string("text"));
         // A literal converts to bool more readily than to std::string, so this would read "1" if
         // the call were resolved as a bool.
         e.setParameter("c", "literal");
         e.setParameter("i", -7);
         e.setParameter("l", 1234567890123L);
         // Floating-point values are expected with six decimals. 0.5 and 2.25 are exact in binary,
         // so no rounding can blur the comparison.
         e.setParameter("f", 0.5f);
         e.setParameter("d", 2.25);
         e.setParameter("t", true);
         e.setParameter("n", false);
         e.setParameter("i", 8);  // replaces
         return stored(e);
       },
       {{"s", "text"}, {"c", "literal"}, {"i", "8"}, {"l", "1234567890123"}, {"f", "0.500000"},
        {"d", "2.250000"}, {"t", "1"}, {"n", "0"}}},
      {"player level",
       [] {
         Analytics::PlayerLevelProgressEvent e;
         e.setProgressType(Analytics::PlayerLevelProgressEvent::PROGRESS_LEVEL_ACHIEVEMENT_REACHED)
             .setPlayerLevel(4)
             .setAchievementId(9)
             .setCompletionRate(0.25f);
         e.setStageId(3);
         e.setStageName("cave");
         return stored(e);
       },
       {{"progress_type", "1"}, {"player_level", "4"}, {"achievement_id", "9"},
        {"player_progress_event_completion_rate", "0.250000"}, {"player_progress_event_stage_id", "3"},
        {"player_progress_event_stage_name", "cave"}}},
      {"stage",
       [] {
         Analytics::StageProgressEvent e;
         e.setStageGroupId(2).setStageGroupName("world").setStageId(12).setStageName("gate").setScore(1500L)
             .setGrade(3).setProgressType(Analytics::StageProgressEvent::PROGRESS_STAGE_COMPLETED)
             .setCompletionRate(1.0f);
         return stored(e);
       },
       {{"stage_group_id", "2"}, {"stage_group_name", "world"}, {"stage_progress_stage_id", "12"},
        {"stage_progress_stage_name", "gate"}, {"score", "1500"}, {"grade", "3"}, {"type", "1"},
        {"stage_progress_completion_rate", "1.000000"}}},
      {"tutorial",
       [] {
         Analytics::TutorialProgressEvent e;
         e.setProgressType(Analytics::TutorialProgressEvent::PROGRESS_TUTORIAL_SKIPPED).setTutorialId(5)
             .setTutorialName("intro").setStageId(1).setStageName("one").setCompletionRate(0.5f);
         return stored(e);
       },
       {{"type", "3"}, {"tutorial_id", "5"}, {"tutorial_name", "intro"}, {"tutorial_progress_stage_id", "1"},
        {"tutorial_progress_stage_name", "one"}, {"tutorial_progress_completion_rate", "0.500000"}}},
      {"spend",
       [] {
         Analytics::SpendEvent e;
         e.setItemId(77).setItemName("sword").setSalesId("s-1").setSalesName("summer");
         return stored(e);
       },
       {{"item_id", "77"}, {"item_name", "sword"}, {"sales_id", "s-1"}, {"salesName", "summer"}}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.expected, row.fill());
  }
}

TEST(AnalyticsEvents, SalesDatesAreNormalisedOrRefused) {
  // Fixes the zone so that local-time conversions give the same dates on any machine; tzset()
  // makes the new value take effect.
  setenv("TZ", "UTC0", 1);
  tzset();
  // std::tm counts years from 1900 and months from 0. Noon keeps a shift of an hour from changing
  // the day, and -1 leaves the daylight-saving question to the C library.
  auto date = [](int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return t;
  };
  Analytics::SpendEvent valid;
  // April has 30 days, so its 31st is carried over to 2015-05-01 instead of being refused.
  valid.setSalesStartAndEndDate(date(2015, 4, 31), date(2015, 6, 1));
  EXPECT_EQ((Parameters{{"start_date", "2015-05-01"}, {"end_date", "2015-06-01"}}), stored(valid));

  testsupport::LogCapture log;
  std::tm invalid = date(2015, 1, 1);
  invalid.tm_year = 2147483647;  // with the months below, a year no std::tm can hold
  invalid.tm_mon = 2147483647;
  Analytics::SpendEvent refused;
  // The start date is good and the end date is not, yet the expected map is empty: a start date
  // stored before the end date was checked would show up here.
  refused.setSalesStartAndEndDate(date(2015, 1, 1), invalid);
  EXPECT_TRUE(stored(refused).empty());
  EXPECT_EQ(1u, log.startingWith("SpendEvent::setSalesStartAndEndDate failed to set start and/or end dates are invalid")
                    .size());
}

TEST(AnalyticsEvents, ADestroyedEventLeavesNothingToANewOneAtItsAddress) {
  // Raw storage, suitably aligned, forces both events to the same address and therefore to the
  // same key in the table. If the first event's entry survived, the second would read item_id 1.
  alignas(Analytics::SpendEvent) unsigned char place[sizeof(Analytics::SpendEvent)];
  auto* first = new (place) Analytics::SpendEvent;
  first->setItemId(1);
  // Objects made with placement new are ended by calling the destructor; the storage itself
  // belongs to the array.
  first->~SpendEvent();
  auto* second = new (place) Analytics::SpendEvent;
  EXPECT_TRUE(stored(*second).empty());
  second->~SpendEvent();
}

TEST(AnalyticsFacade, NullIdentityIsRefused) {
  // Caught by hand because the message is checked as well as the type.
  try {
    Analytics analytics(nullptr);
    ADD_FAILURE() << "built without an identity";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Analytics::Analytics: Invalid 'identity' argument.", e.what());
  }
}

TEST(AppTrack, AcceptsEveryCallAndOnlyNotesItsConstruction) {
  testsupport::LogCapture log;
  // Two rounds show that the note is written per construction and not once per process.
  for (int i = 0; i < 2; ++i) {
    vnt::AppTrack track{vnt::AppTrack::Params()};
    track.enableDebugMode();
    track.launch();
    track.signup();
    track.tutorialPassed(-1);
    track.playerProgress(0);
    track.freeFormat("");
    track.setIsUpgrade(true);
    track.sale("s");
    track.saleWithData(nullptr, nullptr, 0, nullptr, nullptr);
    track.saleWithDataAndroid("", "", 0, "", "");
  }
  // The whole log is compared, so the calls with a negative, zero, empty or null argument must add
  // no line of their own.
  EXPECT_EQ((std::vector<std::string>{"AppTrack|NOTE: Using DUMMY implementation of AppTrack",
                                      "AppTrack|NOTE: Using DUMMY implementation of AppTrack"}),
            log.lines());
}

}  // namespace
