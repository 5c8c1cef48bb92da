/*
 * Calls each logging method of ChannelAnalyticsLogger and compares what reaches the analytics bus
 * with a table of expected names and parameters. A Bus object registers itself as a listener for
 * its lifetime and stores the events it is given; the test makes a fresh one per row, calls the
 * logger and reads the events back straight away. That works only while events are delivered
 * before the logging call returns, as nothing here waits or pumps. An event without a name takes
 * the other path: nothing on the bus, one log record instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channel/ChannelAnalyticsLogger.h"
#include "lang/Analytics.h"
#include "support/LogCapture.h"

namespace {

using channel::ChannelAnalyticsLogger;
using Params = std::map<std::string, std::string>;

// The events of the analytics bus while it lives.
class Bus : public lang::analytics::Listener {
 public:
  Bus() { lang::analytics::addListener(this); }
  // The bus was handed a bare pointer to this object, so it must be taken back before the object
  // goes away.
  ~Bus() override { lang::analytics::removeListener(this); }

  // The mutex guards m_events, so delivery and events() may run on different threads.
  void onAnalyticsEvent(lang::analytics::Event const& event) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  // Left empty so that common parameters are not counted among the events.
  void onAnalyticsCommonParameters(lang::analytics::Event const&) override {}

  // Returns a copy made under the lock, so the caller can go through it while further events
  // arrive.
  std::vector<lang::analytics::Event> events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<lang::analytics::Event> m_events;
};

// Parameters are compared as whole maps, so an extra key fails just as a missing or misspelt one
// does.
TEST(ChannelAnalyticsLogger, EachEventHasItsNameAndExactlyItsKeys) {
  struct Row {
    // Takes the logger as an argument, so one logger serves all rows and the table can be built
    // before it exists.
    std::function<void(ChannelAnalyticsLogger&)> log;
    char const* name;
    Params params;
  };
  // Each service name becomes a parameter key of its own with the value "true", as the sharing
  // maps below spell out.
  std::vector<std::string> const services = {"Facebook", "Twitter"};
  Params const video = {{"channel_id", "c"}, {"entry_point", "videoplayer"}, {"group_Id", "g"}, {"video_id", "v"},
                        {"video_name", "Title"}};
  // Expected when sharing starts with length 0 and no custom text, and for the error event: both
  // text keys are then absent, not "0" and "false".
  Params sharing = video;
  sharing["Facebook"] = "true";
  sharing["Twitter"] = "true";
  Params sharingWithText = sharing;
  // Length 12 with the custom text flag set adds both keys, and numbers and flags travel as text.
  sharingWithText["text_length"] = "12";
  sharingWithText["custom_text"] = "true";

  // Some rows capture services by reference, so it must live as long as the table. In the viewed
  // rows "watched_length_%" is a fraction despite its name: 0.426f is expected as "0.426", not
  // "42.6", and 1.0f as "1". An empty group is still sent, with an empty value.
  std::vector<Row> const rows = {
      {[](auto& l) { l.logZintuPageVisited("deeplink", "g"); }, "Zintu_page_visited",
       {{"entry_point", "deeplink"}, {"group_Id", "g"}}},
      {[](auto& l) { l.logZintuPageCancel("g"); }, "Zintu_page_cancel", {{"group_Id", "g"}}},
      {[](auto& l) { l.logVideoFirstTimeStarted("Title", "g"); }, "Zintu_video_first_time_started",
       {{"video_name", "Title"}, {"group_Id", "g"}}},
      {[](auto& l) { l.logVideoFirstTimeCompleted("Title", ""); }, "Zintu_video_first_time_completed",
       {{"video_name", "Title"}, {"group_Id", ""}}},
      {[](auto& l) { l.logVideoViewedDaily("Title", "g"); }, "Zintu_video_viewed_daily",
       {{"video_name", "Title"}, {"group_Id", "g"}}},
      // 42.6 seconds of a 100-second video, as the controller hands them over.
      {[](auto& l) { l.logVideoViewed("Title", 43, 0.426f, "g"); }, "Zintu_video_viewed",
       {{"video_name", "Title"}, {"watched_length_sec", "43"}, {"watched_length_%", "0.426"}, {"group_Id", "g"}}},
      {[](auto& l) { l.logVideoViewed("Title", 120, 1.0f, "g"); }, "Zintu_video_viewed",
       {{"video_name", "Title"}, {"watched_length_sec", "120"}, {"watched_length_%", "1"}, {"group_Id", "g"}}},
      {[](auto& l) { l.logAllEpisodesViewed("g"); }, "Zintu_all_episodes_viewed", {{"group_Id", "g"}}},
      {[](auto& l) { l.logAllVideosWatched("g"); }, "Zintu_all_videos_viewed", {{"group_Id", "g"}}},
      {[](auto& l) { l.logSharingViewOpened("videoplayer", "c", "v", "Title", "g"); }, "Zintu_sharing_view_opened",
       video},
      {[](auto& l) { l.logSharingViewCancelled("videoplayer", "c", "v", "Title", "g"); },
       "Zintu_sharing_view_cancelled", video},
      {[&](auto& l) { l.logSharingStarted("videoplayer", services, "c", "v", "Title", "g", 0, false); },
       "Zintu_sharing_started", sharing},
      {[&](auto& l) { l.logSharingStarted("videoplayer", services, "c", "v", "Title", "g", 12, true); },
       "Zintu_sharing_started", sharingWithText},
      {[&](auto& l) { l.logSharingComplete("videoplayer", services, "c", "v", "Title", "g", 12, true); },
       "Zintu_sharing_complete", sharingWithText},
      {[&](auto& l) { l.logSharingError("videoplayer", services, "c", "v", "Title", "g"); }, "Zintu_sharing_error",
       sharing},
      {[](auto& l) { l.logPlayingVideoFromDeepLinking("v", "Title", false, "g"); },
       "Zintu_playing_video_from_deep_linking",
       {{"video_id", "v"}, {"video_name", "Title"}, {"is_channel_view_opened", "false"}, {"group_Id", "g"}}},
      {[](auto& l) { l.logPlayingVideoFromDeepLinking("v", "Title", true, "g"); },
       "Zintu_playing_video_from_deep_linking",
       {{"video_id", "v"}, {"video_name", "Title"}, {"is_channel_view_opened", "true"}, {"group_Id", "g"}}},
      // The page's own events pass unchanged, an empty map included.
      {[](auto& l) { l.logEvent("page_event", {{"a", "1"}, {"group_Id", "x"}}); }, "page_event",
       {{"a", "1"}, {"group_Id", "x"}}},
      {[](auto& l) { l.logEvent("bare", {}); }, "bare", {}},
  };

  // Built with a null argument, the logger must still put its events on the bus.
  ChannelAnalyticsLogger logger(nullptr);
  for (Row const& row : rows) {
    // A new listener for each row starts empty, so the count below covers this row's call alone.
    Bus bus;
    row.log(logger);
    std::vector<lang::analytics::Event> const events = bus.events();
    // Stops the test unless there is exactly one event, which also makes events[0] valid below.
    ASSERT_EQ(1u, events.size()) << row.name;
    EXPECT_EQ(row.name, events[0].name);
    EXPECT_EQ(row.params, events[0].parameters) << row.name;
  }
}

TEST(ChannelAnalyticsLogger, APageEventWithoutANameIsDroppedWithItsRecord) {
  ChannelAnalyticsLogger logger(nullptr);
  Bus bus;
  // Capturing has to begin before the call, or its record would be missed.
  testsupport::LogCapture log;
  logger.logEvent("", {{"a", "1"}});
  // The rows above find their event immediately after the call, so an empty list at this point
  // means the event was dropped and is not merely late.
  EXPECT_TRUE(bus.events().empty());
  std::vector<testsupport::LogCapture::Record> const records =
      log.startingWith("ChannelAnalyticsLogger::logEvent: empty event name!");
  // One record for one dropped event; the assertion also guards the two reads of records[0].
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("Channel", records[0].tag);
  EXPECT_EQ(4, records[0].priority);
}

}  // namespace
