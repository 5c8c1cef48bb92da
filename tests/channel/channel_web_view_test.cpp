/*
 * Drives a ChannelWebView against scripted web views and checks the traffic both ways: the scripts
 * it runs in the page, and the loads, link clicks and page calls it hands to its listener. Most
 * tests share a fixture that loads the front address first, because calls in either direction pass
 * only while the shown page has the channel's origin. A test then empties the recorded scripts,
 * makes a call and compares the recorded text exactly, guard included. Other tests feed call texts
 * straight to the static readers and compare the parsed values. Log captures run alongside to
 * check what is logged and that the access token is not.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedConfiguration.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelUtils.h"
#include "channel/ChannelWebView.h"
#include "channel/ChannelWebViewListener.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "support/ScriptedWebView.h"
#include "util/JSON.h"

namespace {

using channel::ChannelWebView;

std::string const FRONT = "https://cloud.test/channelfront/1.2/cinemaPanel?locale=en";

// A call into the page as it is run: only where the page is still of `origin`.
// The origin is a string literal escaped as JSON strings are ("/" as "\/").
std::string guarded(std::string const& text, std::string const& origin = "https://cloud.test") {
  std::string literal;
  for (char c : origin) literal += c == '/' ? std::string("\\/") : std::string(1, c);
  return "if (location.origin === \"" + literal + "\") { " + text + "; }";
}

// Keeps each event in arrival order, so a test can compare a whole vector and catch an extra or
// repeated event as well as a missing one.
class RecordingListener : public channel::ChannelWebViewListener {
 public:
  void onWebViewPageLoaded(bool ok, std::string const& url) override {
    // The outcome is a prefix of the address: a failed load with an empty address is stored as
    // "failed " with the trailing space.
    loads.push_back(std::string(ok ? "ok " : "failed ") + url);
  }
  int onWebViewLinkClicked(std::string const& url) override {
    links.push_back(url);
    return linkAnswer;
  }
  void onWebViewCallFromJavaScript(std::string const& callText) override { calls.push_back(callText); }

  std::vector<std::string> loads, links, calls;
  // Differs from the 0 that a click gets when no listener is attached, so a 7 at the page's end
  // proves the answer came from here.
  int linkAnswer = 7;
};

// Member order matters. m_views and m_listener must exist before the bridge is built, since its
// constructor makes a view and is given the listener; destruction runs in reverse, so the fixture
// lets go of the bridge while both are still alive.
class ChannelWebViewTest : public ::testing::Test {
 protected:
  // m_page is bound last, after the bridge's constructor has added its view to m_views; before
  // that, last() would have no view of this bridge to return.
  ChannelWebViewTest() : m_bridge(new ChannelWebView(1, 2, 640, 480, &m_listener)), m_page(m_views.last()) {}

  // The channel page loaded in the web view.
  void openFront() {
    // Both steps are needed: asking for the address alone opens nothing to page calls, as the step
    // table further down shows. The page has to report the document as shown too.
    m_bridge->loadUrl(FRONT);
    m_page.reportPageShown(FRONT);
  }

  testsupport::ScriptedWebViews m_views;
  RecordingListener m_listener;
  lang::Ptr<ChannelWebView> m_bridge;
  testsupport::ScriptedWebView& m_page;
};

TEST_F(ChannelWebViewTest, MakesItsWebViewAndForwardsToIt) {
  EXPECT_EQ(1u, m_views.views.size());
  EXPECT_EQ(640, m_page.width);
  EXPECT_EQ(480, m_page.height);
  EXPECT_TRUE(m_page.hasListener());
  m_bridge->loadUrl(FRONT);
  m_bridge->show();
  m_bridge->hide();
  EXPECT_EQ(std::vector<std::string>{FRONT}, m_page.loads);
  EXPECT_EQ(1, m_page.shows);
  EXPECT_EQ(1, m_page.hides);

  // The failure and the empty address must reach the listener as they are, and on the next check
  // the listener's answer must travel back to the page.
  m_page.reportPageLoaded(false, "");
  EXPECT_EQ(std::vector<std::string>{"failed "}, m_listener.loads);
  EXPECT_EQ(7, m_page.reportLinkClicked("https://elsewhere.test/"));
  EXPECT_EQ(std::vector<std::string>{"https://elsewhere.test/"}, m_listener.links);
}

TEST_F(ChannelWebViewTest, CallsIntoThePage) {
  openFront();
  // The texts are written without the guard, which the loop adds. They pin details the page
  // depends on: onVideoWatched sends its flag as 0 or 1 while onActivated sends false or true, the
  // decode error goes out as the number 5, and record arguments are JSON with the slash escaped,
  // so G/1 is sent as G\/1.
  struct Row {
    std::function<void(ChannelWebView&)> call;
    std::string text;
  } const rows[] = {
      {[](auto& v) { v.onVideoWatched("abc", false); }, R"(Velko.Front.Channel.API.onVideoWatched("abc", 0))"},
      {[](auto& v) { v.onVideoWatched("abc", true); }, R"(Velko.Front.Channel.API.onVideoWatched("abc", 1))"},
      {[](auto& v) { v.onVideoPlayerError(pf::VideoPlayerListener::PLAYBACK_END_REASON_ERROR_DECODE); },
       "Velko.Front.Channel.API.onVideoPlayerError(5)"},
      {[](auto& v) { v.onAccessTokenUpdated("t0k"); }, R"(Velko.Front.Channel.API.onAccessTokenUpdated("t0k"))"},
      {[](auto& v) { v.onActivated(false); }, "Velko.Front.Channel.API.onActivated(false)"},
      {[](auto& v) { v.onActivated(true); }, "Velko.Front.Channel.API.onActivated(true)"},
      {[](auto& v) { v.openChannel("news", "DovivoDa"); },
       R"(Velko.Front.Channel.API.openChannel({"channelId":"news","groupId":"DovivoDa"}))"},
      {[](auto& v) { v.openDefaultView("G/1"); }, R"(Velko.Front.Channel.API.v2.openDefaultView({"groupId":"G\/1"}))"},
      {[](auto& v) { v.onBackKeyUp(); }, "Velko.Front.Channel.API.onBackKeyUp()"},
      {[](auto& v) { v.showChannel(); }, "Velko.Front.Channel.API.show()"},
      {[](auto& v) { v.dimChannel(); }, "Velko.Front.Channel.API.dim()"},
      {[](auto& v) { v.reloadData(); }, "Velko.Front.Channel.API.reloadData()"},
      {[](auto& v) { v.showBackButton(); }, "Velko.Front.Channel.API.showBackButton()"},
  };
  for (auto const& row : rows) {
    // Emptied for each row, so the comparison below also proves that one call sends exactly one
    // script.
    m_page.scripts.clear();
    row.call(*m_bridge);
    EXPECT_EQ(std::vector<std::string>{guarded(row.text)}, m_page.scripts);
  }

  // Started only after the table has run, so it holds nothing but the records of the next three
  // calls.
  testsupport::LogCapture log;
  m_bridge->openChannel("c", "g");
  m_bridge->openDefaultView("g");
  m_bridge->onAccessTokenUpdated("t0k");
  EXPECT_EQ((std::vector<std::string>{
                R"(ChannelWebView::openChannel: Velko.Front.Channel.API.openChannel({"channelId":"c","groupId":"g"}))",
                R"(ChannelWebView::openDefaultView: Velko.Front.Channel.API.v2.openDefaultView({"groupId":"g"}))"}),
            [&] {
              std::vector<std::string> messages;
              // Records are taken without any filter. Two messages for three calls means that
              // onAccessTokenUpdated logs nothing at all, which keeps the token out of the log.
              for (auto const& record : log.records()) messages.push_back(record.message);
              return messages;
            }());
}

TEST_F(ChannelWebViewTest, QuotedArgumentsReachThePageUnchanged) {
  openFront();
  struct Row {
    std::string value;
    std::string written;
  } const rows[] = {
      {"a\"b", R"(a\"b)"},
      {"a\\b", R"(a\\b)"},
      {"a/b", R"(a\/b)"},
      {"a\x01z\n", R"(a\u0001z\n)"},
      {"caf\xC3\xA9", R"(caf\u00E9)"},
      {"\xF0\x9F\x98\x80", R"(\uD83D\uDE00)"},  // one emoji, two UTF-16 units
  };
  for (Row const& row : rows) {
    m_page.scripts.clear();
    m_bridge->onVideoWatched(row.value, true);
    m_bridge->onAccessTokenUpdated(row.value);
    // Stops the test here if a script is missing, since the lines below index both entries.
    ASSERT_EQ(2u, m_page.scripts.size());
    EXPECT_EQ(guarded("Velko.Front.Channel.API.onVideoWatched(\"" + row.written + "\", 1)"), m_page.scripts[0]);
    EXPECT_EQ(guarded("Velko.Front.Channel.API.onAccessTokenUpdated(\"" + row.written + "\")"), m_page.scripts[1]);
  }
}

TEST_F(ChannelWebViewTest, StartUpRecord) {
  openFront();
  ScriptedConfiguration configuration;
  // This value must come out as the record's url member, with its slashes escaped.
  configuration.values["channel.base_url"] = "https://base.test/channel/1.2/";
  channel::ChannelConfig config(&configuration);
  std::string const token = "s3cr3t-T0ken";

  // Watched b1 first, then a2: the record lists them in key order.
  lang::Ptr<channel::ChannelModel> const model(
      new channel::ChannelModel(R"({"watchedVideos":{"b1":{"ts":"2"},"a2":{"ts":"3"}}})"));
  testsupport::LogCapture log;
  m_bridge->onInitialized(&config, model, "1700000000", token, "client-1");
  ASSERT_EQ(1u, m_page.scripts.size());
  // The record is compared as text, so member order counts: keys are sorted, a2 comes before b1
  // although b1 is listed first in the model, and each watched video is reduced to the number 1,
  // its ts dropped.
  EXPECT_EQ(guarded("Velko.Front.Channel.API.v2.onInitialized("
                    R"({"accessToken":"s3cr3t-T0ken","clientId":"client-1","lastOpenedTimestamp":"1700000000",)"
                    R"("platformVersion":"2.0","url":"https:\/\/base.test\/channel\/1.2\/",)"
                    R"("watchedVideos":{"a2":1,"b1":1}}))"),
            m_page.scripts[0]);
  auto const records = log.startingWith("ChannelWebView::onInitialized: ");
  ASSERT_EQ(1u, records.size());
  // The log shows the same record with asterisks in place of the token, while the script sent to
  // the page carries the real one.
  EXPECT_NE(std::string::npos, records[0].message.find(R"({"accessToken":"************","clientId":"client-1")"));
  // Searches everything captured, not just the onInitialized record, so a leak through another
  // message fails as well.
  EXPECT_EQ(std::string::npos, log.allText().find(token));

  // No watched video: null; an opening value: present.
  lang::Ptr<channel::ChannelModel> const fresh(new channel::ChannelModel(""));
  channel::ChannelConfig::Params params;
  // The opening value is itself JSON text but travels as a string: it is read back below with
  // getString and must match character for character.
  params.opening = R"({"tab":2})";
  config.setParameters(params);
  m_page.scripts.clear();
  m_bridge->onInitialized(&config, fresh, "1350747588", token, "client-1");
  ASSERT_EQ(1u, m_page.scripts.size());
  util::JSON record;
  // The script is wrapped in the origin guard, which has parentheses of its own. Searching for the
  // full call prefix gets past them and leaves the record alone to parse.
  record.parse(channel::parseMessage(m_page.scripts[0], "Velko.Front.Channel.API.v2.onInitialized(", ')'));
  EXPECT_TRUE(record.get("watchedVideos").isNull());
  EXPECT_EQ(R"({"tab":2})", record.getString("opening"));
  EXPECT_EQ("1350747588", record.getString("lastOpenedTimestamp"));
  // The first record had six members and opening makes seven. The count therefore also shows that
  // watchedVideos is present with the value null and not left out.
  EXPECT_EQ(7u, record.getObject().size());
}

TEST_F(ChannelWebViewTest, StringReaders) {
  // The readers are called without an instance. A call with another name than the reader's own
  // yields an empty string, and parentheses inside the quoted argument are kept. A channel name is
  // what follows the last slash: channels/abc gives abc, abc alone stays abc, and abc/ gives an
  // empty name.
  struct Row {
    std::function<std::string(std::string const&)> read;
    std::string callText;
    std::string result;
  } const rows[] = {
      {ChannelWebView::onPlaySound, R"(Velko.Platform.Channel.playSound("channel_swipe"))", "channel_swipe"},
      {ChannelWebView::onPlaySound, R"(Velko.Platform.Channel.playSound(""))", ""},
      {ChannelWebView::onPlaySound, R"(Velko.Platform.Channel.logDebug("x"))", ""},
      {ChannelWebView::onLogDebug, R"(Velko.Platform.Channel.v2.logDebug("a (b) c"))", "a (b) c"},
      {ChannelWebView::onSetCurrentChannel, R"(Velko.Platform.Channel.v2.setCurrentChannel("channels/abc"))", "abc"},
      {ChannelWebView::onSetCurrentChannel, R"(Velko.Platform.Channel.v2.setCurrentChannel("abc"))", "abc"},
      {ChannelWebView::onSetCurrentChannel, R"(Velko.Platform.Channel.v2.setCurrentChannel("abc/"))", ""},
      {ChannelWebView::channelName, "games/tv/kids", "kids"},
  };
  for (Row const& row : rows) EXPECT_EQ(row.result, row.read(row.callText)) << row.callText;
}

TEST_F(ChannelWebViewTest, LogEventReader) {
  // The reader changes only what it can use. String parameters are added to those already in the
  // map, so keep survives; the number b is skipped. A name that is not a string, params that are
  // an array, broken JSON or another call leave the caller's values as they were. Parentheses
  // inside strings and text after the call do not disturb the parse. The second row needs the x
  // delimiter because its text contains a parenthesis followed by a quote, which would end a plain
  // raw string.
  struct Row {
    std::string callText;
    std::string name;
    std::map<std::string, std::string> params;
  } const rows[] = {
      {R"(Velko.Platform.Channel.logEvent({"name":"e","params":{"a":"x","b":2}}))", "e",
       {{"keep", "1"}, {"a", "x"}}},
      {R"x(Velko.Platform.Channel.logEvent({"name":"e)(","params":{"a":"(y)"}}) trailing)x", "e)(",
       {{"keep", "1"}, {"a", "(y)"}}},
      {R"(Velko.Platform.Channel.logEvent({"name":3,"params":[1]}))", "before", {{"keep", "1"}}},
      {R"(Velko.Platform.Channel.logEvent({}))", "before", {{"keep", "1"}}},
      {R"(Velko.Platform.Channel.logEvent(not json))", "before", {{"keep", "1"}}},
      {R"(Velko.Platform.Channel.playSound("x"))", "before", {{"keep", "1"}}},
  };
  for (Row const& row : rows) {
    // Non-empty starting values make "left untouched" distinguishable from "cleared".
    std::string name = "before";
    std::map<std::string, std::string> params = {{"keep", "1"}};
    ChannelWebView::onLogEvent(row.callText, name, params);
    EXPECT_EQ(row.name, name) << row.callText;
    EXPECT_EQ(row.params, params) << row.callText;
  }
}

TEST_F(ChannelWebViewTest, VideoReaders) {
  // This variable is shared by the whole program and supplies the start of built sharing
  // addresses, so the old value is kept and put back at the end.
  std::string const saved = channel::sharingUrl;
  channel::sharingUrl = "https://share.test/";
  // The id and title contain parentheses to show that the payload is not cut at the first closing
  // one. The middle literal uses the x delimiter because "T (2)" has a parenthesis directly before
  // a quote.
  channel::VideoInfo const video = ChannelWebView::onOpenVideo(
      R"(Velko.Platform.Channel.v2.openVideo({"id":"v)1","contentUrl":"https://cdn/v.mp4?a=1","length":95000,)"
      R"x("category":"games/tv/kids","title":"T (2)","marketingName":"M","noAds":true,"shareable":false,)x"
      R"("thumbnailUrl":"th","sharingDescription":"d","ageRating":"FI_12",)"
      R"("cuePoints":[{"type":"quartile","name":"Q25","milliseconds":1500},{"name":"ad","type":"midroll"}]}))");
  EXPECT_EQ("v)1", video.id);
  EXPECT_EQ("https://cdn/v.mp4?a=1", video.videoUrl);
  EXPECT_EQ(95000, video.length);
  // Only the part after the last slash of games/tv/kids is kept, as for channel names.
  EXPECT_EQ("kids", video.category);
  EXPECT_EQ("T (2)", video.title);
  EXPECT_EQ("M", video.marketingName);
  EXPECT_TRUE(video.noAds);
  EXPECT_FALSE(video.shareable);
  EXPECT_EQ("th", video.thumbnailUrl);
  EXPECT_EQ("d", video.sharingDescription);
  EXPECT_EQ("FI_12", video.ageRating);
  // The payload has no sharingUrl, so one is built: the prefix, then channels/, the shortened
  // category kids, a slash and the id v)1.
  EXPECT_EQ("https://share.test/channels/kids/v)1", video.sharingUrl);
  // Joined so that a single check covers both; the result is empty only if each of them is.
  EXPECT_EQ("", video.trackingQuery + video.channelId);
  EXPECT_FALSE(video.startReported);
  ASSERT_EQ(2u, video.cuePoints.size());
  EXPECT_EQ("Q25", video.cuePoints[0].name);
  EXPECT_EQ("quartile", video.cuePoints[0].type);
  EXPECT_FLOAT_EQ(1.5f, video.cuePoints[0].position);  // seconds
  // A cue point without milliseconds gets position 0. The payload lists name before type here and
  // the reverse in the first entry, so member order in the JSON does not matter.
  EXPECT_EQ((channel::CuePointInfo{"ad", "midroll", 0.0f}), video.cuePoints[1]);

  // An empty record is valid input: shareable defaults to true, and with neither category nor id
  // the sharing address is the bare prefix.
  channel::VideoInfo const empty = ChannelWebView::onShare("Velko.Platform.Channel.v2.share({})");
  EXPECT_TRUE(empty.shareable);
  EXPECT_EQ("https://share.test/", empty.sharingUrl);
  EXPECT_TRUE(ChannelWebView::onOpenVideo("Velko.Platform.Channel.close()").shareable);  // no payload: {}
  // An address given in the payload is used as it is, in place of the built one.
  EXPECT_EQ("https://s/1", ChannelWebView::onShare(R"(Velko.Platform.Channel.v2.share({"sharingUrl":"https://s/1"}))")
                               .sharingUrl);

  // One wrong type anywhere, even deep in a cue point, discards the whole video; no half-filled
  // result is returned.
  struct Bad {
    std::string payload;
  } const bad[] = {{"not json"}, {R"({"length":"long"})"}, {R"({"cuePoints":[1]})"},
                   {R"({"cuePoints":[{"name":1}]})"}, {R"({"cuePoints":[{"milliseconds":"1"}]})"}};
  for (Bad const& b : bad) {
    testsupport::LogCapture log;
    channel::VideoInfo const opened = ChannelWebView::onOpenVideo("Velko.Platform.Channel.v2.openVideo(" + b.payload + ")");
    EXPECT_EQ(channel::VideoInfo(), opened) << b.payload;
    // Tells a failed parse from an empty record: a default VideoInfo is not shareable, while {}
    // gives one that is.
    EXPECT_FALSE(opened.shareable);
    std::vector<std::string> records;
    // Other tags may log during the call, so only the Channel records are counted.
    for (auto const& record : log.records())
      if (record.tag == "Channel") records.push_back(record.message);
    ASSERT_EQ(2u, records.size()) << b.payload;
    EXPECT_EQ(0u, records[0].find("ChannelWebView::onOpenVideo: failed to parse JSON data. "));
    EXPECT_EQ("ChannelWebView::onOpenVideo failed! Velko.Platform.Channel.v2.openVideo() call contains invalid data",
              records[1]);
    EXPECT_EQ(channel::VideoInfo(), ChannelWebView::onShare("Velko.Platform.Channel.v2.share(" + b.payload + ")"));
    // The same capture is still running, but the prefix names onShare, so the earlier onOpenVideo
    // records are not counted.
    EXPECT_EQ(1u, log.startingWith("ChannelWebView::onShare: failed to parse JSON data. ").size());
  }
  channel::sharingUrl = saved;
}

// The channel's origin is where the load it asked for committed; the page's
// origin is that of the top-frame document that last committed. Every call into
// the page is sent only while the two are the same.
TEST_F(ChannelWebViewTest, PageCallsAndTokenOnlyWhileTheChannelsOwnOriginIsShown) {
  std::string const call = "Velko.Platform.Channel.v2.ready()";
  ScriptedConfiguration configuration;
  channel::ChannelConfig config(&configuration);
  lang::Ptr<channel::ChannelModel> const model(new channel::ChannelModel(""));
  // Makes five different calls into the page and returns how many scripts came out. The result
  // should be 5 or 0; anything between would mean that some call skips the origin check.
  auto tokenCalls = [&] {
    m_page.scripts.clear();
    m_bridge->onInitialized(&config, model, "1", "t0k", "c");
    m_bridge->onAccessTokenUpdated("t0k");
    m_bridge->onActivated(true);
    m_bridge->onVideoWatched("v1", true);
    m_bridge->openChannel("c1", "g1");
    return m_page.scripts.size();
  };
  // A load the page itself makes: it starts and commits.
  auto pageGoesTo = [&](std::string const& url) {
    // Start comes before commit, as in a real navigation; the steps below show that it is the
    // commit which changes the page's origin.
    m_page.reportLoadStarted(url);
    m_page.reportCommitted(url);
  };

  struct Step {
    char const* what;
    std::function<void()> act;
    // Covers both directions: whether a call from the page reaches the listener and whether calls
    // into the page are sent.
    bool passed;
  } const steps[] = {
      {"before any load", [] {}, false},
      {"front asked", [&] { m_bridge->loadUrl(FRONT); }, false},
      {"front started", [&] { m_page.reportLoadStarted(FRONT); }, false},
      {"front committed: early calls count", [&] { m_page.reportCommitted(FRONT); }, true},
      {"front loaded", [&] { m_page.reportPageLoaded(true, FRONT); }, true},
      {"the page starts a load elsewhere: its document is still shown",
       [&] { m_page.reportLoadStarted("https://evil.test/x"); }, true},
      {"and that page commits and loads",
       [&] {
         m_page.reportCommitted("https://evil.test/x");
         m_page.reportPageLoaded(true, "https://evil.test/x");
       },
       false},
      {"back on our origin, spelled differently", [&] { pageGoesTo("HTTPS://user@Cloud.TEST:443/other#f"); }, true},
      {"another port", [&] { pageGoesTo("https://cloud.test:8443/x"); }, false},
      {"another scheme", [&] { pageGoesTo("http://cloud.test/x"); }, false},
      {"a host that only starts like ours", [&] { pageGoesTo("https://cloud.test.evil/"); }, false},
      {"a blank page", [&] { pageGoesTo("about:blank"); }, false},
      {"back home", [&] { pageGoesTo(FRONT); }, true},
      {"the front asked again: the old page no longer counts", [&] { m_bridge->loadUrl(FRONT); }, false},
      {"redirected by the server to another origin",
       [&] {
         // The load asked for starts at the front address but commits at cdn.test, so cdn.test
         // becomes the channel's origin. That is why the next step, a visit to cloud.test, is
         // refused.
         m_page.reportLoadStarted(FRONT);
         m_page.reportCommitted("https://cdn.test/front/");
       },
       true},
      {"the page goes to the origin first asked for", [&] { pageGoesTo("https://cloud.test/x"); }, false},
      {"the page goes back to the channel's origin", [&] { pageGoesTo("https://cdn.test/other"); }, true},
      {"the front asked, and the page goes elsewhere first",
       [&] {
         // The commit elsewhere is not the load that was asked for, so it must not become the
         // channel's origin. The request stays open until the front address itself commits in the
         // next step.
         m_bridge->loadUrl(FRONT);
         pageGoesTo("https://evil.test/");
       },
       false},
      {"then the front commits", [&] { pageGoesTo(FRONT); }, true},
      {"a load that fails before it commits leaves the page as it was",
       [&] {
         // With no commit in between, the old document is still shown, so its calls go on passing.
         m_page.reportLoadStarted(FRONT + "&next");
         m_page.reportPageLoaded(false, FRONT + "&next");
       },
       true},
      {"a load that never ends nor commits", [&] { m_page.reportLoadStarted("https://cloud.test/nocontent"); }, true},
      {"a load elsewhere that never commits", [&] { m_page.reportLoadStarted("https://evil.test/204"); }, true},
  };
  testsupport::LogCapture log;
  for (Step const& step : steps) {
    step.act();
    // Needed before each report, so that the count below belongs to this step alone.
    m_listener.calls.clear();
    m_page.reportCallFromPage(call);
    EXPECT_EQ(step.passed ? 1u : 0u, m_listener.calls.size()) << step.what;
    EXPECT_EQ(step.passed ? 5u : 0u, tokenCalls()) << step.what;
  }
  EXPECT_FALSE(log.startingWith("ChannelWebView: call of a page outside the channel's origin dropped").empty());
  // Checked after all the steps, so it covers the refused token calls as well as those that were
  // sent.
  EXPECT_EQ(std::string::npos, log.allText().find("t0k"));
}

// Each call's own guard names the channel's origin as the page writes it: the
// origin the front address committed on, after the server's redirects.
TEST_F(ChannelWebViewTest, EveryCallIsGuardedByTheChannelsOriginAsThePageWritesIt) {
  // The expected origins follow the form browsers use for location.origin: host in lower case, 443
  // left out for https and 80 for http, other ports kept, and brackets kept around an IPv6
  // address. A guard spelled differently would never match in the page.
  struct Row {
    std::string committed;
    std::string origin;
  } const rows[] = {
      {"https://cloud.test/front", "https://cloud.test"},
      {"https://Cloud.Test:443/front", "https://cloud.test"},
      {"http://127.0.0.1:80/front", "http://127.0.0.1"},
      {"http://127.0.0.1:8080/front", "http://127.0.0.1:8080"},
      {"https://cdn.test:8443/x?y", "https://cdn.test:8443"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
  };
  for (Row const& row : rows) {
    // Each row asks for the front address again, because only the commit of a requested load sets
    // the channel's origin; without this the rows after the first would count as the page moving
    // away.
    m_bridge->loadUrl(FRONT);
    m_page.reportLoadStarted(FRONT);
    m_page.reportCommitted(row.committed);
    m_page.scripts.clear();
    m_bridge->showChannel();
    EXPECT_EQ(std::vector<std::string>{guarded("Velko.Front.Channel.API.show()", row.origin)}, m_page.scripts)
        << row.committed;
  }
}

TEST(ChannelWebViewLifetime, WithoutListenerEverythingIsDropped) {
  testsupport::ScriptedWebViews views;
  lang::Ptr<ChannelWebView> const bridge(new ChannelWebView(0, 0, 1, 1, nullptr));
  testsupport::ScriptedWebView& page = views.last();
  bridge->loadUrl(FRONT);
  // Puts the page on the channel's origin, so the call below is not turned away for its origin and
  // the missing listener is what gets tested.
  page.reportPageShown(FRONT);
  page.reportCallFromPage("Velko.Platform.Channel.close()");
  // With no listener to ask, the click is answered with 0.
  EXPECT_EQ(0, page.reportLinkClicked("https://x.test/"));
}

TEST(ChannelWebViewLifetime, NothingArrivesAfterDestruction) {
  testsupport::ScriptedWebViews views;
  RecordingListener listener;
  lang::Ptr<ChannelWebView> bridge(new ChannelWebView(0, 0, 1, 1, &listener));
  // A counted reference of the test's own keeps the view alive, so events can still be reported
  // after the bridge is gone.
  lang::Ptr<testsupport::ScriptedWebView> const page = views.views.back();
  bridge->loadUrl(FRONT);
  page->reportPageShown(FRONT);
  // Drops the test's only reference to the bridge, which has to detach itself from the view as it
  // goes.
  bridge = nullptr;
  EXPECT_FALSE(page->hasListener());
  EXPECT_EQ(2, page->referenceCount());  // the platform's list and this test: the facade let it go
  page->reportPageLoaded(true, FRONT);
  page->reportCallFromPage("Velko.Platform.Channel.close()");
  EXPECT_EQ(0, page->reportLinkClicked("https://x.test/"));
  // The one load was reported by reportPageShown while the bridge still existed; the report made
  // after its destruction must not add a second.
  EXPECT_EQ(1u, listener.loads.size());
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_TRUE(listener.links.empty());
}

}  // namespace
