/*
 * Runs links and JSON text through a ChannelDeepLinkHandler and checks the ids, groups and records
 * that come out. The fixture gives each test a fresh model filled with CONTENT and a handler that
 * works on it. The link tests first check the bare ids cut from a URL, then the full record, which
 * joins those ids with what the model holds. The JSON test goes past the model and parses a record
 * straight from text, while the last test follows one pending link from set to clear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ChannelDeepLinkHandler.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelUtils.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"

namespace {

// Both hosts come from build macros, so the https rows below follow whatever hosts the build is
// configured with.
std::string const WEB_SITE = VNT_CHANNEL_WEBSITE_HOST;
std::string const SERVICE = VNT_CHANNEL_SERVICE_HOST;

// Videos V (known, in channel C2) and W (stored with a mistyped length); channel C
// (known) and channel X (stored with a mistyped content element).
std::string const CONTENT = R"({"content":[)"
                            R"({"id":"V","contentUrl":"https://cdn/V.mp4","title":"Vee","categories":["C1","C2"]},)"
                            R"({"id":"W","contentUrl":"https://cdn/W.mp4","length":"long"}],)"
                            R"("categories":[{"id":"C","title":"Sea","marketingName":"SEA","content":["V","W"]},)"
                            R"({"id":"X","content":["V",7]}]})";

class DeepLinks : public ::testing::Test {
 protected:
  DeepLinks() : m_model(new channel::ChannelModel("")), m_handler(new channel::ChannelDeepLinkHandler(m_model.ptr())) {
    // The content arrives after the handler is built, so the tests rely on the handler looking
    // records up at call time.
    m_model->updateVideosContent(CONTENT, "1");
  }

  // Must stay declared before m_handler: members initialise in declaration order, and the
  // handler's initialiser reads m_model.ptr().
  lang::Ptr<channel::ChannelModel> m_model;
  lang::Ptr<channel::ChannelDeepLinkHandler> m_handler;
};

TEST_F(DeepLinks, VideoLinks) {
  struct Case {
    std::string url;
    std::string videoId;  // "-" when untouched
    std::string groupId;  // "-" when untouched
    std::string contentUrl;
  } const cases[] = {
      {"app://zintutv/video/V", "V", "-", "https://cdn/V.mp4"},
      {"app://zintutv/video/V/group/G/more", "V", "G", "https://cdn/V.mp4"},
      {"app://zintutv/video/V/group/G", "V", "G", "https://cdn/V.mp4"},
      {"app://zintutv/video/V/other", "V", "", "https://cdn/V.mp4"},
      {"app://zintutv/video/U", "U", "-", ""},  // unknown to the model
      {"app://zintutv/video/V?x=1", "V?x=1", "-", ""},
      {"app://zintutv/channels/C/V", "V", "", "https://cdn/V.mp4"},
      {"https://" + WEB_SITE + "/channels/C/V", "V", "", "https://cdn/V.mp4"},
      {"https://" + WEB_SITE + "/channels/C/V/", "", "", ""},  // a closing "/": no video
      {"https://" + SERVICE + "/channel/1.2/V", "V", "", "https://cdn/V.mp4"},
      // The first prefix of the table decides, wherever it stands.
      {"app://zintutv/channels/C/W?u=zintutv/video/V", "V", "-", "https://cdn/V.mp4"},
      // No "%2F" decoding in video links.
      {"app://zintutv/video/V%2Fgroup%2FG", "V%2Fgroup%2FG", "-", ""},
      {"https://elsewhere.example/V", "-", "-", ""},
  };
  for (Case const& c : cases) {
    // The "-" start value tells an output left alone from one set to empty: "video/V" leaves
    // groupId at "-", while "video/V/other" sets it to "".
    std::string videoId = "-", groupId = "-";
    m_handler->videoIdFromUrl(c.url, videoId, groupId);
    EXPECT_EQ(c.videoId, videoId) << c.url;
    EXPECT_EQ(c.groupId, groupId) << c.url;

    channel::VideoInfo const video = m_handler->videoInfoFromUrl(c.url);
    // The record has no "-" marker, so an untouched id must show up there as an empty string.
    EXPECT_EQ(videoId == "-" ? "" : videoId, video.id) << c.url;
    EXPECT_EQ(groupId == "-" ? "" : groupId, video.groupId) << c.url;
    // An unknown video such as U still yields a record with its id, but with no content URL.
    EXPECT_EQ(c.contentUrl, video.videoUrl) << c.url;
  }
}

TEST_F(DeepLinks, KnownVideoCarriesTheStoredRecordAndTheLinkPath) {
  // sharingUrl is shared by the whole process, so it is put back at the end; a failed EXPECT does
  // not leave the test early and skip that.
  std::string const saved = channel::sharingUrl;
  channel::sharingUrl = "https://share.example/";
  channel::VideoInfo const video = m_handler->videoInfoFromUrl("app://zintutv/video/V/group/G");
  EXPECT_EQ("Vee", video.title);
  // The last category wins: V lists C1, then C2.
  EXPECT_EQ("C2", video.channelId);
  EXPECT_EQ("G", video.groupId);
  EXPECT_EQ("https://share.example/video/V/group/G", video.sharingUrl);  // base + the link's path
  EXPECT_FALSE(video.shareable);
  channel::sharingUrl = saved;
}

TEST_F(DeepLinks, MistypedStoredRecordsCountAsUnknown) {
  // W's length is the string "long". The link lookup absorbs that type error and keeps just what
  // the URL itself gives, the id and the group.
  channel::VideoInfo const video = m_handler->videoInfoFromUrl("app://zintutv/video/W/group/G");
  EXPECT_EQ("W", video.id);
  EXPECT_EQ("G", video.groupId);
  EXPECT_EQ("", video.videoUrl);

  channel::ChannelInfo const channel = m_handler->channelInfoFromUrl("x://zintutv/group/G/channel/X");
  EXPECT_EQ("X", channel.id);
  EXPECT_EQ("G", channel.groupId);
  // The 7 in X's list spoils the whole list: even the valid "V" before it is not kept.
  EXPECT_TRUE(channel.content.empty());

  // Converting the same stored records directly lets BadType out, so callers of these two methods
  // must expect it, unlike callers of the FromUrl methods.
  EXPECT_THROW(m_handler->channelInfoFromChannelJSON(m_model->getChannel("X")), util::JSON::BadType);
  EXPECT_THROW(m_handler->videoInfoFromVideoJSON(m_model->getVideo("W"), ""), util::JSON::BadType);
}

TEST_F(DeepLinks, ChannelLinks) {
  struct Case {
    std::string url;
    std::string channelId;
    std::string groupId;
    std::string title;
  } const cases[] = {
      {"x://zintutv/group/G/channel/C", "C", "G", "Sea"},
      {"x://zintutv/group/G/channel/C/more", "C", "G", "Sea"},
      {"x://zintutv/group/G%2Fchannel%2FC", "C", "G", "Sea"},
      {"x://zintutv/group/G%2fchannel%2fC%2f", "C", "G", "Sea"},
      {"x://zintutv/group/G/channel/Z", "Z", "G", ""},  // unknown channel
      {"x://zintutv/group/G/", "", "G", ""},
      {"x://zintutv/group/G", "", "", ""},  // a group counts only when a "/" closes it
      {"x://zintutv/channel/C", "", "", ""},
      {"x:/zintutv/group/G/channel/C", "", "", ""},
  };
  // Channel links, unlike video links, accept "%2F" in either case as a separator:
  // "G%2fchannel%2fC%2f" reads as "G/channel/C/", giving group G and channel C.
  for (Case const& c : cases) {
    EXPECT_EQ(c.channelId, m_handler->channelIdFromUrl(c.url)) << c.url;
    EXPECT_EQ(c.groupId, m_handler->groupIdFromUrl(c.url)) << c.url;
    channel::ChannelInfo const channel = m_handler->channelInfoFromUrl(c.url);
    EXPECT_EQ(c.channelId, channel.id) << c.url;
    EXPECT_EQ(c.groupId, channel.groupId) << c.url;
    EXPECT_EQ(c.title, channel.title) << c.url;
  }
  channel::ChannelInfo const known = m_handler->channelInfoFromUrl("x://zintutv/group/G/channel/C");
  EXPECT_EQ("SEA", known.marketingName);
  // The ids keep their stored order, and W is listed although its own record is mistyped.
  EXPECT_EQ((std::vector<std::string>{"V", "W"}), known.content);
}

TEST_F(DeepLinks, VideoJson) {
  std::string const saved = channel::sharingUrl;
  channel::sharingUrl = "https://share.example/";
  channel::VideoInfo const full = m_handler->videoInfoFromJSON(
      R"({"id":"V","contentUrl":"u","length":95000,"ageRating":"FI_12","title":"t","marketingName":"m",)"
      R"("sharingDescription":"d","thumbnailUrl":"th","noAds":true,"shareable":false,"categories":["A","B"],)"
      R"("sharingUrl":"https://s/V","cuePoints":[{"name":"ad1","type":"midroll","milliseconds":1500,"x":1},{}]})");
  EXPECT_EQ("V", full.id);
  EXPECT_EQ("u", full.videoUrl);
  EXPECT_EQ(95000, full.length);
  EXPECT_EQ("FI_12", full.ageRating);
  EXPECT_EQ("t", full.title);
  EXPECT_EQ("m", full.marketingName);
  EXPECT_EQ("d", full.sharingDescription);
  EXPECT_EQ("th", full.thumbnailUrl);
  EXPECT_TRUE(full.noAds);
  EXPECT_FALSE(full.shareable);
  EXPECT_EQ("B", full.channelId);
  EXPECT_EQ("https://s/V", full.sharingUrl);
  // ASSERT, because the lines below index both elements.
  ASSERT_EQ(2u, full.cuePoints.size());
  EXPECT_EQ("ad1", full.cuePoints[0].name);
  EXPECT_EQ("midroll", full.cuePoints[0].type);
  EXPECT_FLOAT_EQ(1.5f, full.cuePoints[0].position);  // seconds
  // An empty object still counts as a cue point with default values, which is why the size is 2.
  EXPECT_EQ(channel::CuePointInfo(), full.cuePoints[1]);
  EXPECT_EQ("", full.trackingQuery);

  // With no sharingUrl in the JSON, one is built from the base, the last category and the id.
  channel::VideoInfo const bare = m_handler->videoInfoFromJSON(R"({"id":"V","contentUrl":"u","categories":["B"]})");
  EXPECT_EQ(0, bare.length);
  EXPECT_FALSE(bare.noAds);
  EXPECT_EQ("https://share.example/channels/B/V", bare.sharingUrl);  // built with an empty path

  testsupport::LogCapture log;
  // One bad part discards the whole record: the cuePoints and length rows have a good id and
  // contentUrl, yet give a default VideoInfo.
  for (char const* empty : {R"({"contentUrl":"u"})", R"({"id":"V"})", R"({"id":5,"contentUrl":"u"})", "[]",
                            "not json", R"({"id":"V","contentUrl":"u","cuePoints":[1]})",
                            R"({"id":"V","contentUrl":"u","length":null})"}) {
    EXPECT_EQ(channel::VideoInfo(), m_handler->videoInfoFromJSON(empty)) << empty;
  }
  // All seven inputs fail, but just three of them through a logged exception; the other four come
  // back empty without that message.
  EXPECT_EQ(3u, log.startingWith("ChannelDeepLinkHandler::videoInfoFromJSON: exception: ").size());
  channel::sharingUrl = saved;
}

TEST_F(DeepLinks, PendingLink) {
  EXPECT_FALSE(m_handler->hasPendingDeepLinkInfo());
  m_handler->setPendingDeepLinkInfo(channel::DeepLinkInfo{"app://zintutv/video/V", 800, 600});
  EXPECT_TRUE(m_handler->hasPendingDeepLinkInfo());
  EXPECT_EQ(800, m_handler->getPendingDeepLinkInfo().width);
  m_handler->clearPendingDeepLinkInfo();
  EXPECT_FALSE(m_handler->hasPendingDeepLinkInfo());
  // The getter may still be called after clearing and then returns default values, here 0 and an
  // empty url.
  EXPECT_EQ(0, m_handler->getPendingDeepLinkInfo().height);
  EXPECT_EQ("", m_handler->getPendingDeepLinkInfo().url);
}

}  // namespace
