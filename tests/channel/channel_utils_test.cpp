/*
 * Checks the channel helpers for times, URLs, tracking queries, script messages and text
 * replacement, mostly by running rows of input and expected output through one function. The
 * expectations do not stop a test, so a wrong row is reported and the rows after it still run. Two
 * pieces of process-wide state are touched: the TZ variable, which the LocalZone fixture sets and
 * puts back, and channel::sharingUrl, which its test saves and restores. The last test covers the
 * record types, their initial values and the independence of copies.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "channel/ChannelUtils.h"
#include "channel/VideoInfo.h"
#include "vnt/BuildSettings.h"

namespace {

std::string const SERVICE_SHARING = "https://" VNT_CHANNEL_SERVICE_HOST "/channel/1.2/social/metadata/";

// Local time is a fixed zone nine hours east of UTC with no daylight saving.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    char const* old = std::getenv("TZ");
    m_hadZone = old != nullptr;
    // The value is copied because the setenv below may overwrite or free the text getenv points
    // to.
    if (m_hadZone) m_oldZone = old;
    // POSIX counts the offset westwards, so -9 puts local time nine hours ahead of UTC.
    setenv("TZ", "XST-9", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadZone)
      setenv("TZ", m_oldZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_hadZone = false;
  std::string m_oldZone;
};

// 2024-03-10 00:00:00 in the zone above (15:00 UTC the day before).
int64_t const LOCAL_MIDNIGHT = 1710000000 - (1710000000 + 9 * 3600) % 86400;

TEST(ChannelUtils, TimeTextsReadAndWrite) {
  EXPECT_EQ("0", channel::timeToString(0));
  EXPECT_EQ("-42", channel::timeToString(-42));
  EXPECT_EQ("1350747588", channel::timeToString(1350747588));

  // Both readers take the leading number after white space and give 0 when there is none: "3abc"
  // is 3, "+-5" is 0. Out of range they stop at the limits of their own type, so 4294967296 is
  // kept as int64_t but becomes 2147483647 as int, not the 0 that cutting off the high bits would
  // give.
  struct Case {
    char const* text;
    int64_t time;
    int integer;
  } const cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"0", 0, 0},
      {"1350747588", 1350747588, 1350747588},
      {"3abc", 3, 3},
      {"  \t-17x", -17, -17},
      {"+5", 5, 5},
      {"+-5", 0, 0},
      {"- 5", 0, 0},
      {"4294967296", 4294967296LL, 2147483647},
      {"-4294967296", -4294967296LL, -2147483647 - 1},
      {"99999999999999999999", INT64_MAX, 2147483647},
      {"-99999999999999999999", INT64_MIN, -2147483647 - 1},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.time, channel::stringToTime(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.integer, channel::stringToInt(c.text)) << '"' << c.text << '"';
  }
}

// LOCAL_MIDNIGHT is 1709996400: 1710000000 plus nine hours leaves 3600 seconds over whole days,
// and these are taken off. Adding 365 days lands on 10 March 2025, because 29 February 2024 has
// already passed.
TEST_F(LocalZone, SameDayFollowsTheLocalCalendar) {
  EXPECT_TRUE(channel::isTheSameDay(LOCAL_MIDNIGHT, LOCAL_MIDNIGHT + 86399));
  EXPECT_FALSE(channel::isTheSameDay(LOCAL_MIDNIGHT - 1, LOCAL_MIDNIGHT));
  // 01:00 and 23:00 local fall on two UTC days but one local day.
  EXPECT_TRUE(channel::isTheSameDay(LOCAL_MIDNIGHT + 3600, LOCAL_MIDNIGHT + 23 * 3600));
  // Same day of the month and month, another year.
  EXPECT_FALSE(channel::isTheSameDay(LOCAL_MIDNIGHT, LOCAL_MIDNIGHT + 365 * 86400));
  // Times the platform cannot convert are never the same day.
  EXPECT_FALSE(channel::isTheSameDay(INT64_MAX, INT64_MAX));
  EXPECT_FALSE(channel::isTheSameDay(INT64_MIN, LOCAL_MIDNIGHT));
}

TEST(ChannelUtils, PathFromUrl) {
  // The path starts after the first slash behind the host and keeps query and fragment. Text
  // without "://", or with two of them, gives an empty path, the same result as a URL that has
  // none.
  struct Case {
    char const* url;
    char const* path;
  } const cases[] = {
      {"velko://video/V1", "V1"},
      {"https://host/a/b?x=1#f", "a/b?x=1#f"},
      {"https://host", ""},
      {"https://host/", ""},
      {"no scheme/a", ""},
      {"a://b/c://d/e", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(c.path, channel::pathFromUrl(c.url)) << c.url;
}

TEST(ChannelUtils, SharingUrlTakesOneOfFourForms) {
  std::string const saved = channel::sharingUrl;
  EXPECT_EQ(SERVICE_SHARING, channel::sharingUrl);

  // The rows fix the precedence: the service address wins over a path, a path over a category, and
  // a category over the bare id.
  struct Case {
    char const* base;
    char const* path;
    char const* category;
    std::string url;
  } const cases[] = {
      // The service's own sharing address takes the id alone, whatever else is given.
      {SERVICE_SHARING.c_str(), "p/q", "news", SERVICE_SHARING + "V"},
      {"https://share.example/", "p/q", "news", "https://share.example/p/q"},
      {"https://share.example/", "", "", "https://share.example/V"},
      {"https://share.example/", "", "news", "https://share.example/channels/news/V"},
      // Another host with the same path is not the service.
      {"https://other.example/channel/1.2/social/metadata/", "", "news",
       "https://other.example/channel/1.2/social/metadata/channels/news/V"},
  };
  for (Case const& c : cases) {
    channel::sharingUrl = c.base;
    EXPECT_EQ(c.url, channel::generateSharingUrl(c.path, c.category, "V")) << c.base << " " << c.path;
  }
  channel::sharingUrl = saved;
}

TEST(ChannelUtils, UpdateVideoInfoCompletesTheTrackingQuery) {
  // The tracking query is taken from the URL as it was before the extra parameter is added: "?a=1"
  // gives "a=1&id=V" with no "on=Linux". The extra parameter is joined with "?" when the URL has
  // no query and with "&" when it has one.
  struct Case {
    char const* videoUrl;
    char const* trackingQuery;
    char const* newVideoUrl;
    char const* newTrackingQuery;
  } const cases[] = {
      {"https://v/x.mp4", "", "https://v/x.mp4?on=Linux", "id=V"},
      {"https://v/x.mp4?a=1", "", "https://v/x.mp4?a=1&on=Linux", "a=1&id=V"},
      // A parameter whose name ends in "id" already names it.
      {"https://v/x.mp4?videoid=9", "", "https://v/x.mp4?videoid=9&on=Linux", "videoid=9"},
      // Two "?": the earlier tracking query stays.
      {"https://v/x.mp4?a=1?b=2", "kept=1", "https://v/x.mp4?a=1?b=2&on=Linux", "kept=1&id=V"},
  };
  for (Case const& c : cases) {
    channel::VideoInfo video;
    video.id = "V";
    video.title = "T";
    video.videoUrl = c.videoUrl;
    video.trackingQuery = c.trackingQuery;
    channel::updateVideoInfo(video, "on=Linux");
    EXPECT_EQ(c.newVideoUrl, video.videoUrl);
    EXPECT_EQ(c.newTrackingQuery, video.trackingQuery) << c.videoUrl;
    EXPECT_EQ("T", video.title);
  }
}

TEST(ChannelUtils, ParseVideoUrlReadsOneQuery) {
  std::map<std::string, std::string> params = {{"old", "1"}, {"a", "0"}};
  std::string query = "before";
  channel::parseVideoUrl("https://v/x?a=1&word&b=2=3&=e&k=&a=4", query, params);
  EXPECT_EQ("a=1&word&b=2=3&=e&k=&a=4", query);
  // "a" comes twice and the later 4 wins. "word" has no "=" and "b=2=3" has two, so both are
  // skipped, while an empty name or an empty value is stored. "old" survives because parsing adds
  // to the map.
  EXPECT_EQ((std::map<std::string, std::string>{{"old", "1"}, {"a", "4"}, {"", "e"}, {"k", ""}}), params);

  for (char const* url : {"https://v/x", "https://v/x?a=1?b=2"}) {
    std::map<std::string, std::string> untouched = {{"old", "1"}};
    std::string same = "before";
    channel::parseVideoUrl(url, same, untouched);
    EXPECT_EQ("before", same) << url;
    EXPECT_EQ(1u, untouched.size()) << url;
  }
  std::map<std::string, std::string> encoded;
  channel::parseVideoUrl("https://v/x?p=a%2Fb", query, encoded);
  EXPECT_EQ("a%2Fb", encoded["p"]);
}

TEST(ChannelUtils, ParseMessageTakesUpToTheLastEndCharacter) {
  // The payload runs from the end of the prefix to the last end character, so the ")" inside "(x)"
  // does not cut the JSON short. An empty result stands both for a failed match and for an empty
  // payload, as in "call()".
  struct Case {
    char const* message;
    char const* prefix;
    char end;
    char const* payload;
  } const cases[] = {
      {"call(\"word\")", "call(\"", '"', "word"},
      {"call({\"a\":\"(x)\"})", "call(", ')', "{\"a\":\"(x)\"}"},
      {"call()", "call(", ')', ""},
      {"call(\"", "call(\"", '"', ""},  // the end character only inside the prefix
      {"other(1)", "call(", ')', ""},
      {"call(1", "call(", ')', ""},
      {"x) call(1", "call(", ')', ""},  // the last end comes before the prefix ends
  };
  for (Case const& c : cases) EXPECT_EQ(c.payload, channel::parseMessage(c.message, c.prefix, c.end)) << c.message;
}

TEST(ChannelUtils, ReplaceAllSubStringsNeverSearchesItsReplacement) {
  // The scan goes on behind each inserted text: "aaa" with "aa" to "a" gives "a" plus the leftover
  // "a", where a rescan would shrink it to one. An empty search text changes nothing.
  struct Case {
    char const* text;
    char const* from;
    char const* to;
    char const* result;
  } const cases[] = {
      {"a%2Fb%2Fc", "%2F", "/", "a/b/c"},
      {"abab", "a", "aa", "aabaab"},
      {"aaa", "aa", "a", "aa"},
      {"abc", "", "x", "abc"},
      {"abc", "z", "x", "abc"},
      {"%2F", "%2F", "", ""},
  };
  for (Case const& c : cases) {
    std::string text = c.text;
    channel::replaceAllSubStrings(text, c.from, c.to);
    EXPECT_EQ(c.result, text) << c.text << " " << c.from;
  }
}

TEST(ChannelRecords, NewRecordsAreEmptyAndCopiesAreDeep) {
  channel::VideoInfo const empty;
  channel::VideoInfo expected;
  expected.id = expected.videoUrl = expected.trackingQuery = expected.category = "";
  expected.startReported = expected.noAds = expected.shareable = false;
  expected.length = 0;
  EXPECT_EQ(expected, empty);
  EXPECT_TRUE(empty.cuePoints.empty());
  EXPECT_EQ(0.0f, channel::CuePointInfo().position);

  channel::VideoInfo original;
  original.id = "V";
  original.cuePoints.push_back(channel::CuePointInfo{"ad", "midroll", 1.5f});
  channel::VideoInfo copy = original;
  EXPECT_EQ(original, copy);
  // Changing an element and growing the vector would both show in the original if the two shared
  // storage.
  copy.cuePoints[0].name = "changed";
  copy.cuePoints.push_back(channel::CuePointInfo());
  EXPECT_EQ("ad", original.cuePoints[0].name);
  EXPECT_EQ(1u, original.cuePoints.size());
  EXPECT_NE(original, copy);
}

}  // namespace
