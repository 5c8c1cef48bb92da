// Single videos of the channel core over the test cloud, a scripted web view and a
// scripted player: video links and openings by video id, the playback reports, the
// page's events and sharing.

#include <cstdlib>
#include <memory>

#include "pf/PlatformSeam.h"
#include "support/ChannelCoreFixture.h"
#include "support/ScriptedVideoPlayer.h"
#include "vnt/Social.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using channel::ChannelCore;
using testsupport::pumpUntil;
using Notices = std::vector<std::string>;

// The address carries a query so that a later check can find "src=feed" in the playback report.
std::string video(std::string const& id, std::string const& title = "Title") {
  return R"({"id":")" + id + R"(","contentUrl":"https://cdn.example.invalid/)" + id + R"(.mp4?src=feed","title":")" +
         title + R"(","categories":["c9"],"length":40000})";
}

std::string link(std::string const& id) { return "velko://zintutv/video/" + id; }

class ChannelVideosTest : public channeltest::ChannelFixture {
 public:
  void load(std::string const& url) {
    core().loadFromUrl(url, 320, 200, "en_GB", "", "deeplink", false, "client", "");
  }
  void openVideo(std::string const& videoId, std::string const& channelId = std::string(),
                 std::string const& groupId = std::string()) {
    // The core takes the channel id before the video id, the reverse of this helper's order.
    core().openChannelView("en_GB", 640, 480, "", "menu", false, "client", channelId, videoId, groupId);
  }
  size_t singleVideoRequests(std::string const& id) const {
    return requestsUnder("/channel/1.2/content/videos/" + id) + requestsUnder("/channel/1.2/gaming/videos/" + id);
  }
  // Matches on the path but returns the whole target, so that callers can look into the query.
  std::vector<std::string> targetsUnder(std::string const& prefix) const {
    std::vector<std::string> out;
    for (auto const& r : m_cloud.requests())
      if (r.path.compare(0, prefix.size(), prefix) == 0) out.push_back(r.target);
    return out;
  }
  // A core whose stored content knows `known`.
  void makeKnowing(std::string const& known) {
    service().setList(false, R"({"content":[)" + video(known) + "]}");
    // The log capture must exist before make(), or the line that marks the stored list as taken in
    // could be missed. The wait matters too: a link loaded earlier could find the video still
    // unknown.
    testsupport::LogCapture log;
    make();
    ASSERT_TRUE(pumpUntil([&] { return !log.startingWith("Channel::updateVideosContent").empty(); }));
  }
  // Gathers the play entries of the players created so far, player by player, so the count grows
  // over a test unless the list is cleared.
  std::vector<std::string> played() {
    std::vector<std::string> out;
    for (auto const& player : m_players.players)
      for (auto const& entry : player->journal)
        if (entry.compare(0, 5, "play ") == 0) out.push_back(entry);
    return out;
  }

  testsupport::ScriptedVideoPlayers m_players;
};

TEST_F(ChannelVideosTest, AStoredVideoPlaysAtOnceAndAnUnknownOneAfterItsReply) {
  makeKnowing("v1");
  load(link("v1"));
  ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }));
  EXPECT_EQ((Notices{"shown"}), m_heard.take());
  EXPECT_EQ(0u, singleVideoRequests("v1"));
  ASSERT_EQ(1u, played().size());
  EXPECT_EQ(0u, played()[0].find("play https://cdn.example.invalid/v1.mp4?src=feed"));
  auto events = m_bus.named("Zintu_playing_video_from_deep_linking");
  ASSERT_EQ(1u, events.size());
  // The flag tells whether the screen was open when the link came, not after it: false for this
  // first link, true for the second below.
  EXPECT_EQ("false", events[0].parameters.at("is_channel_view_opened"));
  EXPECT_EQ("v1", events[0].parameters.at("video_id"));

  // While the screen is open, an unknown video is asked for and then plays there.
  service().setVideo(false, "v2", video("v2"));
  load(link("v2"));
  ASSERT_TRUE(pumpUntil([&] { return played().size() == 2; }));
  EXPECT_EQ(1u, singleVideoRequests("v2"));
  EXPECT_EQ((Notices{"shown"}), m_heard.take());
  events = m_bus.named("Zintu_playing_video_from_deep_linking");
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("true", events[1].parameters.at("is_channel_view_opened"));
  // The second video reuses the first player rather than creating another.
  EXPECT_EQ(1u, m_players.players.size());
}

TEST_F(ChannelVideosTest, OneLinkWaitsForItsVideoAtATime) {
  setting("channel.gvc.enabled", "1");
  setting("channel.gvc.groupId", "Games");
  make();
  service().setVideo(true, "v2", video("v2"));
  // The delay keeps the first request unanswered while the next link arrives. The gaming path is
  // the one the link's group leads to, which is why v2 is set up there with true.
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/gaming/videos/v2").delay(std::chrono::milliseconds(300)));
  load(link("v2") + "/group/Games");
  ASSERT_TRUE(pumpUntil([&] { return singleVideoRequests("v2") == 1; }));
  load(link("v3"));  // dropped: the first is still waiting
  ASSERT_TRUE(pumpUntil([&] { return !played().empty(); }));
  EXPECT_EQ((Notices{"shown"}), m_heard.take());
  EXPECT_EQ(0u, singleVideoRequests("v3"));
  EXPECT_EQ(std::vector<std::string>{}, targetsUnder("/channel/1.2/content/videos/v2"));  // the link's group

  // Once answered, a new link asks again; a failure clears the way too.
  testsupport::LogCapture log;
  // Each wait below lets one link finish before the next is loaded, since a link that comes during
  // a pending request is dropped.
  load(link("v4"));  // unknown to the service: 404
  ASSERT_TRUE(pumpUntil([&] { return !log.startingWith("getSingleVideoContent failed").empty(); }));
  service().setVideo(false, "v5", R"({"id":"v5"})");  // no content address
  load(link("v5"));
  ASSERT_TRUE(pumpUntil([&] {
    return !log.startingWith("Channel::updateSingleVideoContent: can't get video data - ").empty();
  }));
  service().setVideo(false, "v3", video("v3"));
  load(link("v3"));
  ASSERT_TRUE(pumpUntil([&] { return played().size() == 2; }));
  // Just v3's opening is heard: the failures of v4 and v5, met while the screen was open, give no
  // notice.
  EXPECT_EQ((Notices{"shown"}), m_heard.take());
}

TEST_F(ChannelVideosTest, AGroupLinkOpensThePageAtItsChannel) {
  setting("channel.gvc.enabled", "1");
  setting("channel.gvc.groupId", "Games");
  make();
  // Opens channel "old" first and abandons it, so that an id left over from that opening would
  // show up in the scripts checked below.
  core().openChannelView("en_GB", 640, 480, "", "menu", false, "client", "old", "", "");
  ASSERT_TRUE(waitForPage());
  core().cancelChannelViewLoading();
  m_heard.take();
  // The views and events of the abandoned opening go as well, because the checks below count the
  // visits and read the scripts of the new page.
  m_webViews.views.clear();
  m_bus.clear();
  load("velko://zintutv/group/Games/channel/c1");
  ASSERT_TRUE(waitForPage());
  reportReady();
  EXPECT_EQ((Notices{"shown", "count:0"}), m_heard.take());
  auto const visits = m_bus.named("Zintu_page_visited");
  ASSERT_EQ(1u, visits.size());
  EXPECT_EQ("Games", visits[0].parameters.at("group_Id"));
  bool named = false, old = false;
  // Looks for plain substrings, so a script with "old" inside another word would fail this test
  // too.
  for (auto const& script : m_webViews.last().scripts) {
    named = named || script.find("c1") != std::string::npos;
    old = old || script.find("old") != std::string::npos;
  }
  EXPECT_TRUE(named);
  EXPECT_FALSE(old);
}

TEST_F(ChannelVideosTest, AnOpeningByVideoIdPlaysItOrFails) {
  // An unknown video and one whose reply has no content address end alike: a "failed" notice, no
  // playback and a closed screen.
  struct Row {
    char const* name;
    std::string reply;  // empty: no such video
    Notices heard;
    size_t played;
  };
  std::vector<Row> const rows = {
      {"played", video("v7"), {"shown"}, 1},
      {"not found", "", {"failed"}, 0},
      {"not playable", R"({"id":"v7"})", {"failed"}, 0},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    make();
    m_players.players.clear();
    if (row.reply.empty())
      m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/content/videos/v7").fail(404));
    else
      service().setVideo(false, "v7", row.reply);
    openVideo("v7");
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }));
    // Notices may still follow the first one, so the test lets things come to rest before it
    // compares the list.
    settle();
    EXPECT_EQ(row.heard, m_heard.take());
    EXPECT_EQ(row.played, played().size());
    EXPECT_EQ(row.played == 1, core().isChannelViewOpened());
  }
}

TEST_F(ChannelVideosTest, ASwitchedOffChannelSendsTheVideoToTheWebSite) {
  // The ids are escaped as path segments, "c/1" to "c%2F1" and "v 1" to "v%201". Without a
  // channel, or for the other group, the video id is left out and the configured address is used
  // as it is. The dot at the end of each text belongs to the log message, not to the URL.
  struct Row {
    char const* name;
    std::string channelId;
    std::string groupId;
    std::string logged;
  };
  std::vector<Row> const rows = {
      {"default group with a channel", "c/1", "", "https://web.example.invalid/tv/channels/c%2F1/v%201."},
      {"default group, no channel", "", "", "https://web.example.invalid/tv."},
      {"another group", "c1", "Games", "https://games.example.invalid/."},
  };
  setting("channel.enabled", "0");
  setting("channel.redirect_enabled", "1");
  setting("channel.redirect_url", "https://web.example.invalid/tv");
  setting("channel.gvc.enabled", "0");
  setting("channel.gvc.redirect_enabled", "1");
  setting("channel.gvc.redirect_url", "https://games.example.invalid/");
  std::string const path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);  // nothing is really opened
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    make();
    testsupport::LogCapture log;
    openVideo("v 1", row.channelId, row.groupId);
    ASSERT_TRUE(pumpUntil([&] { return m_heard.notices.size() == 2; }));
    EXPECT_EQ((Notices{"count:0", "cancelled"}), m_heard.take());
    auto const redirect = log.startingWith("Channel::loadSingleVideo redirect url = ");
    ASSERT_EQ(1u, redirect.size());
    EXPECT_EQ("Channel::loadSingleVideo redirect url = " + row.logged, redirect[0].message);
  }
  ::setenv("PATH", path.c_str(), 1);
}

TEST_F(ChannelVideosTest, PlaybackReportsBecomeEventsAndServiceReports) {
  makeKnowing("v1");
  load(link("v1"));
  ASSERT_TRUE(pumpUntil([&] { return !played().empty(); }));
  m_bus.clear();
  // A first full viewing, through the player: the screen records it before the end.
  m_players.last().announceStart();
  ASSERT_TRUE(pumpUntil([&] { return targetsUnder("/channel/1.2/analytics/videoPlaybackStarted").size() == 1; }));
  EXPECT_NE(std::string::npos, targetsUnder("/channel/1.2/analytics/videoPlaybackStarted")[0].find("src=feed"));
  m_players.last().announceEnd(pf::VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 40, 40);
  EXPECT_EQ((std::vector<std::string>{"Zintu_video_first_time_started", "Zintu_video_viewed",
                                      "Zintu_video_first_time_completed", "Zintu_video_viewed_daily"}),
            m_bus.names());
  ASSERT_TRUE(pumpUntil([&] { return targetsUnder("/channel/1.2/analytics/trackingEvent").size() == 1; }));

  // A start without a query sends no report; the end table.
  core().onVideoStarted("v1", "Title", "");
  // The end report is due from 95 % of the length on: with a length of 10, 9.4 sends none, while
  // 9.5 and 12 send one. A player error suppresses both events and report, even at the full
  // position and first today.
  struct Row {
    char const* name;
    bool error;
    float position;
    bool firstToday;
    Notices events;
    bool end;
  };
  std::vector<Row> const rows = {
      {"94 %", false, 9.4f, false, {"Zintu_video_viewed"}, false},
      {"95 %", false, 9.5f, false, {"Zintu_video_viewed"}, true},
      {"past the end", false, 12.0f, false, {"Zintu_video_viewed"}, true},
      {"first today", false, 1.0f, true, {"Zintu_video_viewed", "Zintu_video_viewed_daily"}, false},
      {"player error", true, 10.0f, true, {}, false},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_bus.clear();
    // The cloud's request list keeps growing over the rows, so each row counts from here.
    size_t const ends = targetsUnder("/channel/1.2/analytics/trackingEvent").size();
    core().onVideoEnded("v1", "Title", row.error, row.position, 10.0f, row.firstToday);
    EXPECT_EQ(row.events, m_bus.names());
    if (row.end) {
      ASSERT_TRUE(pumpUntil([&] { return targetsUnder("/channel/1.2/analytics/trackingEvent").size() > ends; }));
    }
    // Gives a report that should not be sent, or a second one, time to arrive before the count is
    // compared.
    settle();
    EXPECT_EQ(ends + (row.end ? 1 : 0), targetsUnder("/channel/1.2/analytics/trackingEvent").size());
  }
  // The lambda is called on the spot and returns the parameters by value, so they do not depend on
  // what the bus holds later. 12 seconds watched of 10 stay 12 and are not cut to the length.
  auto const viewed = [&] {
    m_bus.clear();
    core().onVideoEnded("v1", "Title", false, 12.0f, 10.0f, false);
    return m_bus.named("Zintu_video_viewed").at(0).parameters;
  }();
  EXPECT_EQ("12", viewed.at("watched_length_sec"));

  core().onQuartileCuePointReached("v1", "Q25");
  ASSERT_TRUE(pumpUntil([&] {
    for (auto const& target : targetsUnder("/channel/1.2/analytics/trackingEvent"))
      if (target.find("event=Q25") != std::string::npos) return true;
    return false;
  }));
  settle();
  // Still one: the direct onVideoStarted call with an empty query added no report.
  EXPECT_EQ(1u, targetsUnder("/channel/1.2/analytics/videoPlaybackStarted").size());
}

TEST_F(ChannelVideosTest, PageEventsAndSharing) {
  makeKnowing("v1");
  m_bus.clear();
  core().onLogEvent("page_event", {{"k", "v"}});
  core().onAllVideosWatched();
  core().onAllEpisodesWatched();
  EXPECT_EQ((std::vector<std::string>{"page_event", "Zintu_all_videos_viewed", "Zintu_all_episodes_viewed"}),
            m_bus.names());
  EXPECT_EQ("v", m_bus.named("page_event")[0].parameters.at("k"));

  load(link("v1"));
  ASSERT_TRUE(pumpUntil([&] { return !played().empty(); }));
  channel::VideoInfo shared;
  shared.id = "v1";
  shared.title = "Title";
  shared.channelId = "c9";
  // In the rows below status 0 is cancelled, 1 is shared and 2 is failed.
  auto const response = [](int status, vnt::Social::Service service) {
    vnt::Social::SharingResponse r;
    r.status = status;
    r.service = service;
    return r;
  };
  struct Row {
    char const* name;
    std::vector<vnt::Social::SharingResponse> responses;
    Notices events;
  };
  // The second row sends three events: started names both services, complete leaves out the failed
  // one and error leaves out the shared one.
  std::vector<Row> const rows = {
      {"all cancelled",
       {response(0, vnt::Social::SERVICE_FACEBOOK), response(0, vnt::Social::SERVICE_TWITTER)},
       {"Zintu_sharing_view_cancelled"}},
      {"shared and failed",
       {response(1, vnt::Social::SERVICE_FACEBOOK), response(2, vnt::Social::SERVICE_TWITTER)},
       {"Zintu_sharing_started", "Zintu_sharing_complete", "Zintu_sharing_error"}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_bus.clear();
    core().onSharing(shared);
    core().onSharing(shared);  // one dialog at a time
    EXPECT_EQ((Notices{"Zintu_sharing_view_opened"}), m_bus.names());
    m_bus.clear();
    // Completion also frees the dialog; without it the next row's onSharing would be ignored.
    core().onSharingComplete(row.responses);
    EXPECT_EQ(row.events, m_bus.names());
  }
  // Reads what the last row left on the bus, so the shared-and-failed row must stay last.
  auto const started = m_bus.named("Zintu_sharing_started")[0].parameters;
  EXPECT_EQ("true", started.at("Facebook"));
  EXPECT_EQ("true", started.at("Twitter"));
  EXPECT_EQ(0u, m_bus.named("Zintu_sharing_complete")[0].parameters.count("Twitter"));
  EXPECT_EQ(0u, m_bus.named("Zintu_sharing_error")[0].parameters.count("Facebook"));

  // After the screen closed: no events, and the dialog still goes.
  core().onSharing(shared);
  m_players.last().announceCancel();  // back to the screen, which has no page: it closes
  ASSERT_TRUE(pumpUntil([&] { return !core().isChannelViewOpened(); }));
  m_bus.clear();
  core().onSharingComplete({response(1, vnt::Social::SERVICE_FACEBOOK)});
  EXPECT_TRUE(m_bus.names().empty());
  settle();
  // A new opening is reported, which shows that the completion above released the dialog although
  // the screen was gone.
  core().onSharing(shared);
  EXPECT_EQ((Notices{"Zintu_sharing_view_opened"}), m_bus.names());
}

TEST_F(ChannelVideosTest, WithoutAVideoPlayerALinkFails) {
  pf::installVideoPlayerPlatform(nullptr);  // this platform's own: no player
  // The video is stored, so the failure comes from the missing player and not from the lookup.
  makeKnowing("v1");
  load(link("v1"));
  ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }));
  EXPECT_EQ((Notices{"failed"}), m_heard.take());
  settle();
  EXPECT_FALSE(core().isChannelViewOpened());
  pf::installVideoPlayerPlatform(&m_players);
}

TEST_F(ChannelVideosTest, DestroyedDuringTheVideoRequestItCallsNothingBack) {
  make();
  service().setVideo(false, "v2", video("v2"));
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/content/videos/v2").delay(std::chrono::milliseconds(300)));
  load(link("v2"));
  // The request has to be on its way before the core goes, or there would be no reply left to
  // arrive late.
  ASSERT_TRUE(pumpUntil([&] { return singleVideoRequests("v2") == 1; }));
  m_impl.reset();
  // The condition is never true, so this pumps for the full second, well beyond the 300 ms delay,
  // and gives the late reply its chance to call back.
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(m_heard.take().empty());
  EXPECT_TRUE(played().empty());
}

}  // namespace
