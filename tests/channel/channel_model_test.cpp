/*
 * Checks the saved state of a channel: a model is built from saved text, read through its getters,
 * changed through its writers and, in places, saved and loaded again. The fixture puts the model
 * on a clock that a test moves by assigning s_now, and fixes the time zone so that day borders do
 * not depend on the machine. Both are process-wide settings, so they are put in place before each
 * test and taken back after it. Broken or mistyped text is expected to read as defaults, never to
 * throw.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel/ChannelClock.h"
#include "channel/ChannelModel.h"
#include "support/LogCapture.h"
#include "util/JSON.h"

namespace {

// Seconds since the epoch. SetUp resets it to local noon, and a test may move it between two calls
// on the same model.
int64_t s_now = 0;
int64_t testClock() { return s_now; }

// 2024-03-10 00:00:00 in the zone below, nine hours east of UTC.
int64_t const LOCAL_MIDNIGHT = 1710000000 - (1710000000 + 9 * 3600) % 86400;

// The model's clock is the test's; local time is a fixed non-UTC zone.
class ChannelModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char const* old = std::getenv("TZ");
    m_hadZone = old != nullptr;
    // Copied into a string, because the text getenv points to may change once setenv runs.
    if (m_hadZone) m_oldZone = old;
    // POSIX zone strings count hours west of UTC as positive, so -9 means nine hours east.
    setenv("TZ", "XST-9", 1);
    tzset();
    s_now = LOCAL_MIDNIGHT + 12 * 3600;
    channel::setUnixTimeSource(&testClock);
  }
  void TearDown() override {
    channel::setUnixTimeSource(nullptr);
    // A variable that was absent is removed again, since an empty TZ is not the same as none.
    if (m_hadZone)
      setenv("TZ", m_oldZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Gives access to the stored fields that have no getter, such as the time stamp of each watched
  // video.
  static util::JSON document(channel::ChannelModel const& model) {
    util::JSON data;
    data.parse(model.modelData());
    return data;
  }

 private:
  bool m_hadZone = false;
  std::string m_oldZone;
};

// Five entries in content: v2 appears three times, first without a URL, and one entry is a bare
// number. The first category has no id, so a lookup has to step over it to reach c1.
std::string const CONTENT =
    R"({"content":[{"id":"v1","contentUrl":"u1"},{"id":"v2"},{"id":"v2","contentUrl":"u2b"},5,)"
    R"({"id":"v2","contentUrl":"u2c"}],"categories":[{"title":"no id"},{"id":"c1","title":"One"}]})";

TEST_F(ChannelModelTest, NewModelReadsDefaults) {
  for (char const* saved : {"", "not json", "[1,2]", "{}"}) {
    channel::ChannelModel model(saved);
    EXPECT_FALSE(model.hasChannelOpenedBefore()) << saved;
    EXPECT_EQ(0, model.numOfNewContent());
    EXPECT_EQ("1350747588", model.getLastOpenedTimestamp());
    EXPECT_EQ("1350747588", model.getLastUpdatedTimestamp());
    EXPECT_EQ("1350747588", model.getLastAllContentUpdatedTimestamp());
    EXPECT_TRUE(model.getAllVideos().empty());
    EXPECT_TRUE(model.getAllChannels().empty());
    EXPECT_TRUE(model.getVideosContent().isNull());
    EXPECT_TRUE(model.getWatchedVideos().empty());
    EXPECT_FALSE(model.hasWatchedAnyVideoBefore());
    // With nothing watched the counter starts at 1; with a watched video in the saved text it
    // starts at 0.
    EXPECT_EQ(1, model.getNumOfVideosTillNextAds());
    // The writers work on whatever was saved.
    model.setLastOpenedTimestamp("1700000000");
    EXPECT_EQ("1700000000", model.getLastOpenedTimestamp());
    EXPECT_TRUE(model.hasChannelOpenedBefore());
  }
}

TEST_F(ChannelModelTest, SavedTextThatDoesNotParseIsLogged) {
  // Must exist before the model, because the record is written while the constructor parses the
  // text.
  testsupport::LogCapture log;
  channel::ChannelModel const model("{\"newVideos\":");
  auto const records = log.startingWith("failed to parse saved JSON data - ");
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("Channel", records[0].tag);
  EXPECT_EQ(4, records[0].priority);
  // The failed parse leaves the document null, and it is saved as such.
  EXPECT_EQ("null", model.modelData());
}

TEST_F(ChannelModelTest, MistypedMembersReadAsDefaultsAndAreReplacedOnWrite) {
  channel::ChannelModel model(
      R"({"newVideos":{"num":"7","lastOpenedTimestamp":5},"watchedVideos":[1],"lastWatchedVideo":"x",)"
      R"("contentVideos":{"content":{"id":"v"},"lastAllContentUpdatedTimestamp":1}})");
  EXPECT_EQ(0, model.numOfNewContent());
  EXPECT_EQ("1350747588", model.getLastOpenedTimestamp());
  EXPECT_EQ("1350747588", model.getLastAllContentUpdatedTimestamp());
  EXPECT_TRUE(model.getAllVideos().empty());
  EXPECT_FALSE(model.hasWatchedAnyVideoBefore());
  // The saved watchedVideos is an array with one element; its index must not pass for a video id.
  EXPECT_FALSE(model.hasWatchedVideoBefore("0"));

  bool firstToday = false;
  model.addWatchedVideo("v", firstToday);
  EXPECT_TRUE(firstToday);
  // The array has given way to an object holding just the new video.
  EXPECT_EQ(std::vector<std::string>{"v"}, model.getWatchedVideos());
  EXPECT_TRUE(model.getVideosContent().isObject());  // read as it is, of any type
}

TEST_F(ChannelModelTest, WatchedVideosAndTheFirstOfTheDay) {
  channel::ChannelModel model("");
  bool firstToday = false;
  s_now = LOCAL_MIDNIGHT + 60;
  model.addWatchedVideo("zeta", firstToday);
  EXPECT_TRUE(firstToday);
  // Local midnight is 15:00 UTC, so this second and the next one share a UTC date. A comparison of
  // UTC days would miss the change of day.
  s_now = LOCAL_MIDNIGHT + 86399;  // last second of the same local day
  model.addWatchedVideo("alpha", firstToday);
  EXPECT_FALSE(firstToday);
  s_now = LOCAL_MIDNIGHT + 86400;  // next local day (still the same UTC day)
  model.addWatchedVideo("zeta", firstToday);
  EXPECT_TRUE(firstToday);

  // The ids come back sorted, not in the order of watching, and zeta is listed once although it
  // was added twice.
  EXPECT_EQ((std::vector<std::string>{"alpha", "zeta"}), model.getWatchedVideos());
  EXPECT_TRUE(model.hasWatchedVideoBefore("alpha"));
  EXPECT_FALSE(model.hasWatchedVideoBefore(""));
  util::JSON const data = document(model);
  // Watching zeta again replaced its earlier time stamp.
  EXPECT_EQ(std::to_string(LOCAL_MIDNIGHT + 86400), data["watchedVideos"]["zeta"]["ts"].getString());
  EXPECT_EQ(std::to_string(LOCAL_MIDNIGHT + 86399), data["watchedVideos"]["alpha"]["ts"].getString());
  EXPECT_EQ(std::to_string(LOCAL_MIDNIGHT + 86400), data["lastWatchedVideo"]["ts"].getString());

  // A last-watched record without a time counts as another day.
  channel::ChannelModel stampless(R"({"lastWatchedVideo":{}})");
  stampless.addWatchedVideo("v", firstToday);
  EXPECT_TRUE(firstToday);
}

TEST_F(ChannelModelTest, OneSavedWatchedVideoMakesAnAdDue) {
  channel::ChannelModel model(R"({"watchedVideos":{"v1":{"ts":"1700000000"}}})");
  EXPECT_TRUE(model.hasWatchedAnyVideoBefore());
  EXPECT_TRUE(model.hasWatchedVideoBefore("v1"));
  EXPECT_EQ(0, model.getNumOfVideosTillNextAds());
}

// Setting the ratio also sets the counter. With ratio 3 it runs 3, 2, 1, 0 and then goes on at 2,
// so an ad falls due on every third video. Ratio 0 stays at 0, and a negative ratio just keeps
// counting down.
TEST_F(ChannelModelTest, AdCounterFollowsTheRatio) {
  struct Case {
    int ratio;
    std::vector<int> counters;  // after each decrease
  } const cases[] = {
      {3, {2, 1, 0, 2, 1, 0}},
      {1, {0, 0, 0}},
      {0, {0, 0, 0}},
      {-2, {-3, -4}},
  };
  for (Case const& c : cases) {
    channel::ChannelModel model("");
    model.setVideoAdsRatio(c.ratio);
    EXPECT_EQ(c.ratio, model.getNumOfVideosTillNextAds());
    std::vector<int> counters;
    for (size_t i = 0; i < c.counters.size(); ++i) {
      model.decreaseNumOfVideosTillNextAds();
      counters.push_back(model.getNumOfVideosTillNextAds());
    }
    EXPECT_EQ(c.counters, counters) << c.ratio;
  }
  channel::ChannelModel bottom("");
  // Written as a subtraction because 2147483648 does not fit an int literal. At the lowest int a
  // further decrease must leave the counter alone, as signed overflow is undefined.
  bottom.setVideoAdsRatio(-2147483647 - 1);
  bottom.decreaseNumOfVideosTillNextAds();
  EXPECT_EQ(-2147483647 - 1, bottom.getNumOfVideosTillNextAds());
}

TEST_F(ChannelModelTest, NewVideoCount) {
  channel::ChannelModel model("");
  // The count is stored, not added up: 4 followed by 5 reads as 5. The flag decides whether the
  // time of the update is stamped as well.
  model.updateNewVideos(4, false);
  EXPECT_EQ(4, model.numOfNewContent());
  EXPECT_EQ("1350747588", model.getLastUpdatedTimestamp());
  // Storing a count is enough for the channel to read as opened before, without
  // setLastOpenedTimestamp.
  EXPECT_TRUE(model.hasChannelOpenedBefore());
  model.updateNewVideos(5, true);
  EXPECT_EQ(5, model.numOfNewContent());
  EXPECT_EQ(std::to_string(s_now), model.getLastUpdatedTimestamp());

  channel::ChannelModel reloaded(model.modelData());
  EXPECT_EQ(5, reloaded.numOfNewContent());
  EXPECT_EQ(std::to_string(s_now), reloaded.getLastUpdatedTimestamp());
}

TEST_F(ChannelModelTest, ContentDocumentIsReplacedOnlyByContent) {
  channel::ChannelModel model("");
  model.updateVideosContent(CONTENT, "1700000001");
  EXPECT_EQ("1700000001", model.getLastAllContentUpdatedTimestamp());
  // Entries are counted as they stand, including the repeated v2 and the bare number.
  EXPECT_EQ(5u, model.getAllVideos().size());
  EXPECT_EQ("u1", model.getVideo("v1")["contentUrl"].getString());
  EXPECT_EQ("u2b", model.getVideo("v2")["contentUrl"].getString());  // the first with a content URL
  EXPECT_TRUE(model.getVideo("").isNull());
  EXPECT_TRUE(model.getVideo("v3").isNull());
  EXPECT_EQ("One", model.getChannel("c1")["title"].getString());
  EXPECT_TRUE(model.getChannel("c2").isNull());

  testsupport::LogCapture log;
  // In turn: no content member, content that is not an array, a document that is not an object,
  // text cut short, and no text. Each must leave both the earlier document and its time stamp.
  for (char const* rejected : {R"({"categories":[]})", R"({"content":{}})", "[]", "{", ""}) {
    model.updateVideosContent(rejected, "1800000000");
    EXPECT_EQ("1700000001", model.getLastAllContentUpdatedTimestamp()) << rejected;
    EXPECT_EQ(5u, model.getAllVideos().size()) << rejected;
  }
  // Of the five rejected texts just one leads to this record; the others are turned down without
  // it.
  EXPECT_EQ(1u, log.startingWith("ChannelModel::setVideosContent: exception: ").size());
}

}  // namespace
