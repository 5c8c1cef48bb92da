// Video ads against the test cloud: downloads, end cards, VAST chains, the player's
// events and the view's life.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AdsCloudFixture.h"
#include "ViewDoubles.h"
#include "ads/RichMediaView.h"
#include "ads/VideoView.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "support/ThrowingLog.h"
#include "vnt/ContentCache.h"

namespace {

using adstest::ScriptedPlayer;
using testsupport::Reply;
using testsupport::ThrowingLog;
using vnt::ads::VideoView;
using vnt::ads::View;

using Signals = std::vector<std::string>;

// Views from makeView() report to `listener`, download through `cache` and play in the scripted
// player. What the view tells its listener and what it asks of the player are both kept as
// strings, in order, so the tests compare whole sequences.
class VideoViewTest : public adstest::AdsCloudTest {
 protected:
  void SetUp() override {
    AdsCloudTest::SetUp();
    // A folder per test: a file already in the folder is used without a download.
    cache = new vnt::ContentCache(std::string("video-view-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                  10000000);
    video = m_cloud.putFile("video.mp4", "moving pictures");
  }
  void TearDown() override {
    // The fixture's reference to the cache goes while the base fixture is still set up; the views
    // local to a test body are already gone.
    cache = nullptr;
    AdsCloudTest::TearDown();
  }

  lang::Ptr<VideoView> makeView() { return lang::Ptr<VideoView>(new VideoView(&listener, cache)); }
  // The player made last, so with several views alive it belongs to the newest one. A view has to
  // be loaded before this is called.
  static ScriptedPlayer& player() { return *adstest::ViewDoubles::lastPlayer(); }
  View::Properties plain(std::string const& content) const {
    return {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}, {"content", content}};
  }
  static View::Properties vast(std::string const& document) {
    return {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}, {"content", document}};
  }
  // Pumps until the view signalled `signal`; the signals so far.
  Signals waitFor(std::string const& signal) {
    // Downloads and VAST fetches report back while the test pumps, so a signal that depends on
    // them cannot be expected right after load().
    EXPECT_TRUE(identitytest::pumpUntil([&] {
      return std::find(listener.signals.begin(), listener.signals.end(), signal) != listener.signals.end();
    })) << signal;
    // Taking empties the list, so the next check sees what was signalled after this point.
    return listener.take();
  }
  // A VAST document served at /vast/<name>.
  std::string serve(std::string const& name, std::string const& document) {
    // The handler keeps its own copy of the document, as it answers requests after this method has
    // returned.
    m_cloud.route("GET", "/vast/" + name, [document](testsupport::Request const&) { return Reply::text(200, document); });
    // The address is returned so that calls can be nested: the inner document is served first and
    // the outer one names it.
    return m_cloud.url("/vast/" + name);
  }
  // Paths in the order the server got them. The first document of a chain is handed to the view as
  // text and so does not appear here.
  std::vector<std::string> vastFetches() const {
    std::vector<std::string> paths;
    for (testsupport::Request const& r : m_cloud.requests())
      if (r.path.compare(0, 6, "/vast/") == 0) paths.push_back(r.path);
    return paths;
  }

  // Declared first and so destroyed last of these members: the doubles and the listener outlive
  // the cache.
  adstest::ViewDoubles doubles;
  adstest::RecordingViewListener listener;
  lang::Ptr<vnt::ContentCache> cache;
  std::string video;
};

TEST_F(VideoViewTest, CachedVideoIsDownloadedBeforeReadyAndPlaysFromItsFile) {
  lang::Ptr<VideoView> view = makeView();
  view->load(plain(video));
  EXPECT_TRUE(view->isLoading());
  EXPECT_EQ(waitFor("state READY"), (Signals{"state READY"}));
  EXPECT_FALSE(view->isLoading());
  ASSERT_TRUE(view->show());
  // An assertion that ends the test, because the lines below index into the calls.
  ASSERT_EQ(player().calls.size(), 3u);  // mode, load, show
  // Drops the five characters of "load ", leaving the path of the cached file.
  std::string const path = player().calls[1].substr(5);
  EXPECT_EQ(std::filesystem::path(path).extension(), ".mp4");
  EXPECT_EQ(testsupport::readFile(path), "moving pictures");
  EXPECT_EQ(player().calls[2], "show");
  EXPECT_FALSE(view->hide());  // the game cannot hide a playing video
  EXPECT_EQ(listener.take(), (Signals{"state SHOWN"}));

  // The share shown, rounded half up, goes with the impression.
  player().ended(false, 95.6f);
  EXPECT_EQ(listener.take(), (Signals{"impressionVideo 96 ", "state HIDDEN"}));
  // Without a display limit, a video that has ended can be shown again with no new load.
  ASSERT_TRUE(view->show());
  player().ended(true, 95.4f);
  EXPECT_EQ(listener.take(), (Signals{"state SHOWN", "impressionVideo 95 ", "state HIDDEN"}));
}

TEST_F(VideoViewTest, StreamedVideoIsReadyAtOnceAndPlaysFromItsUrl) {
  lang::Ptr<VideoView> view = makeView();
  View::Properties properties = plain("http://127.0.0.1:1/stream.mp4");
  properties["cacheable"] = "false";
  view->load(properties);
  // Taken without pumping: with "cacheable" set to "false" the READY signal comes from within
  // load() itself, before anything is fetched.
  EXPECT_EQ(listener.take(), (Signals{"state READY"}));
  ASSERT_TRUE(view->show());
  EXPECT_EQ(player().calls[1], "load http://127.0.0.1:1/stream.mp4");
}

// Two things must be there before READY: the downloaded video and the end card. The download
// finishes first here and must not be enough; the card's result then decides between READY and
// FAILED.
TEST_F(VideoViewTest, LandingPageMustBeReadyToo) {
  for (bool cardLoads : {true, false}) {
    SCOPED_TRACE(cardLoads);
    lang::Ptr<VideoView> view = makeView();
    View::Properties properties = plain(video);
    properties["landingPage"] = "<p>card</p>";
    properties["richMediaStandard"] = "mraid";
    view->load(properties);
    EXPECT_EQ(player().endCard, vnt::ads::RichMediaView::generateHtmlPage("<p>card</p>", false));
    EXPECT_TRUE(player().calls.back() == "endCard mraid");
    bool downloaded = false;
    // The link is declared after the flag its lambda refers to, so it is released before the flag
    // at the end of each pass.
    lang::Ptr<lang::event::Link> link =
        lang::event::listen(cache->downloadFinished, [&downloaded](std::string const&, bool) { downloaded = true; });
    ASSERT_TRUE(identitytest::pumpUntil([&downloaded] { return downloaded; }));
    // One more update gives a READY wrongly sent on the download's heels the chance to show up
    // before the list is checked.
    vnt::Application::update();
    EXPECT_TRUE(listener.signals.empty());  // downloaded, the card not yet ready
    EXPECT_FALSE(view->show());
    player().endCardReady(cardLoads);
    EXPECT_EQ(listener.take(), (Signals{cardLoads ? "state READY" : "state FAILED"}));
    player().endCardClick("http://a/store");
    player().endCardTrack("impression", "I1");
    player().endCardTrack("click", "L1");
    // An end card event that is neither an impression nor a click is dropped: it has no entry in
    // the list expected below. The same three signals are expected in both passes, so the card's
    // clicks are reported even after it failed.
    player().endCardTrack("other", "O1");
    EXPECT_EQ(listener.take(), (Signals{"open http://a/store", "impression I1", "click L1"}));
  }
}

TEST_F(VideoViewTest, UIPropertiesReachThePlayerWithTheLinkAndRewardSettings) {
  struct Case {
    char const* name;
    View::Properties extra;
    std::string mode;
    bool logged;
  };
  // When settings are merged in, the object is written anew with its keys sorted, which puts
  // "skip" between "rewardable" and "videoCompletePercentage"; -1 is the percentage when the ad
  // gives none. With a link and no reward settings the text goes through with its blanks
  // untouched. Text that is not a JSON object also goes through as it is, and is logged.
  Case const cases[] = {
      {"no link", {{"uiProperties", R"({"skip":5})"}},
       R"(mode 2 {"linkDisabled":true,"rewardable":false,"skip":5,"videoCompletePercentage":-1})", false},
      {"a link, nothing else: the text unchanged", {{"uiProperties", R"({ "skip" : 5 })"}, {"link", "http://a/go"}},
       R"(mode 2 { "skip" : 5 })", false},
      {"a link, rewarded at 80",
       {{"uiProperties", R"({"skip":5})"}, {"link", "http://a/go"}, {"rewardable", "true"},
        {"videoCompletePercentage", "80"}},
       R"(mode 2 {"linkDisabled":false,"rewardable":true,"skip":5,"videoCompletePercentage":80})", false},
      {"no properties", {}, R"(mode 2 {"linkDisabled":true,"rewardable":false,"videoCompletePercentage":-1})", false},
      {"not an object", {{"uiProperties", "[1]"}}, "mode 2 [1]", true},
      {"not JSON", {{"uiProperties", "{"}}, "mode 2 {", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    lang::Ptr<VideoView> view = makeView();
    View::Properties properties = plain("http://127.0.0.1:1/stream.mp4");
    properties["cacheable"] = "false";
    // insert() leaves keys that are already present alone, so a case can add properties but not
    // replace those of plain().
    properties.insert(c.extra.begin(), c.extra.end());
    testsupport::LogCapture log;
    view->load(properties);
    // The mode is sent during load(), before the video and without show().
    EXPECT_EQ(player().calls[0], c.mode);
    EXPECT_EQ(log.startingWith("Error parsing uiProperties: ").size(), c.logged ? 1u : 0u);
  }
}

TEST_F(VideoViewTest, PlayerEventsFireTheirTrackingLinksAndALinkClickMayHideTheVideo) {
  // Records the request as its base does, then hides the view from inside the callback, while the
  // click is still being handled.
  struct HidingListener : adstest::RecordingViewListener {
    void openUrlRequested(View* v, std::string const& url, bool embeddable) override {
      RecordingViewListener::openUrlRequested(v, url, embeddable);
      // hide() succeeds here because the view is in the middle of a link click; the same call
      // after the click returns false.
      hidden = v->hide();  // as the manager does for an action the game handled
    }
    bool hidden = false;
  } hiding;
  lang::Ptr<VideoView> view(new VideoView(&hiding, cache));
  View::Properties properties = plain("http://127.0.0.1:1/stream.mp4");
  properties["cacheable"] = "false";
  properties["link"] = "velko://buy";
  properties["trackingLinks"] =
      R"({"start":["http://t/s1","http://t/s2"],"ClickTracking":["http://t/c"],"complete":["http://t/e"]})";
  view->load(properties);
  ASSERT_TRUE(view->show());
  hiding.take();
  player().trackEvent("start");
  player().trackEvent("midpoint");
  // Neither "midpoint", which has no links, nor the "close" control adds a signal, so the two
  // "start" links are all that is expected.
  player().control("close", 10);
  EXPECT_EQ(hiding.take(), (Signals{"track http://t/s1", "track http://t/s2"}));
  player().control("link", 50.5f);
  // The order matters: the click's tracking links, then the click with its share (50.5 rounds up
  // to 51), then the address to open. HIDDEN comes last because the listener hides the view from
  // within the open request.
  EXPECT_EQ(hiding.take(), (Signals{"track http://t/c", "clickVideo 51 ", "open velko://buy", "state HIDDEN"}));
  EXPECT_TRUE(hiding.hidden);
  EXPECT_EQ(player().calls.back(), "hide");
  EXPECT_FALSE(view->hide());  // outside the click

  testsupport::LogCapture log;
  // The 7 is not an address. It is logged as a parsing error, but the link before it in the list
  // is kept and still fires.
  properties["trackingLinks"] = R"({"start":["http://t/s3",7]})";
  lang::Ptr<VideoView> bad(new VideoView(&hiding, cache));
  bad->load(properties);
  EXPECT_EQ(log.startingWith("Error parsing tracking links: ").size(), 1u);
  // Clears what loading the second view signalled. From its load on, player() means the second
  // view's player.
  hiding.take();
  player().trackEvent("start");
  EXPECT_EQ(hiding.take(), (Signals{"track http://t/s3"}));
}

TEST_F(VideoViewTest, DisplayLimitOfOneResetsTheViewAtTheEndOfTheVideo) {
  lang::Ptr<VideoView> view = makeView();
  View::Properties properties = plain(video);
  properties["adDisplayTimes"] = "1";
  view->load(properties);
  waitFor("state READY");
  ASSERT_TRUE(view->show());
  player().ended(false, 100);
  // The end of the video used up the single display, so show() refuses although the file is still
  // cached.
  EXPECT_FALSE(view->show());
}

// Two views share one cache while one download fails and the other succeeds; each view must act on
// its own file's result alone.
TEST_F(VideoViewTest, DownloadsOfOtherViewsAndFailuresAreToldApart) {
  std::string const other = m_cloud.putFile("other.mp4", "other pictures");
  lang::Ptr<VideoView> first = makeView();
  View::Properties failing = plain(m_cloud.url("/files/missing.mp4"));
  failing["trackingLinks"] = R"({"Error":["http://t/error"]})";
  first->load(failing);
  // Declared before the view that reports to it, so it outlives that view.
  adstest::RecordingViewListener secondListener;
  lang::Ptr<VideoView> second(new VideoView(&secondListener, cache));
  second->load(plain(other));
  // Waits for the later of the two signals, since FAILED comes before the "Error" links are
  // tracked.
  EXPECT_EQ(waitFor("track http://t/error"), (Signals{"state FAILED", "track http://t/error"}));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !secondListener.signals.empty(); }));
  EXPECT_EQ(secondListener.take(), (Signals{"state READY"}));
  // The first view must hear nothing of the second one's finished download.
  EXPECT_TRUE(listener.signals.empty());
}

TEST_F(VideoViewTest, CachedFileGoneAtShowIsFetchedAgain) {
  lang::Ptr<VideoView> view = makeView();
  view->load(plain(video));
  waitFor("state READY");
  // Removes the file behind the view's back: the view is READY, but what it would play is gone.
  std::filesystem::remove(cache->get(video));
  // show() finds the file missing, returns false and starts the download again, so the view is
  // loading and becomes READY a second time. The server therefore sees two requests for the video.
  EXPECT_FALSE(view->show());
  EXPECT_TRUE(view->isLoading());
  waitFor("state READY");
  EXPECT_TRUE(view->show());
  EXPECT_EQ(m_cloud.requestsTo("GET", "/files/video.mp4").size(), 2u);
}

TEST_F(VideoViewTest, VastChainIsFollowedInOrderAndEveryDocumentsTrackingFires) {
  // The chain is built from its end, because each wrapper has to name the address of the next
  // document. The view walks it the other way: its own text, then /vast/2, then /vast/3.
  std::string const third =
      serve("3", "MediaFile " + video + "\ntype video/mp4\nImpression http://t/3\nClickThrough http://a/click");
  std::string const second = serve("2", "VASTAdTagURI " + third + "\nImpression http://t/2");
  lang::Ptr<VideoView> view = makeView();
  view->load(vast("VASTAdTagURI " + second + "\nImpression http://t/1"));
  // While the chain is being resolved there is no video address to download yet, and isLoading()
  // stays false. A false result therefore does not mean that the view is ready.
  EXPECT_FALSE(view->isLoading());  // resolving
  waitFor("state READY");
  EXPECT_EQ(vastFetches(), (std::vector<std::string>{"/vast/2", "/vast/3"}));
  ASSERT_TRUE(view->show());
  player().trackEvent("Impression");
  // One event fires the links of all three documents, from the outermost to the one holding the
  // media file.
  EXPECT_EQ(listener.take(), (Signals{"state SHOWN", "track http://t/1", "track http://t/2", "track http://t/3"}));
  player().control("link", 20);
  // The address to open comes from the ClickThrough of the last document; the ad itself has no
  // "link".
  EXPECT_EQ(listener.take(), (Signals{"clickVideo 20 ", "open http://a/click"}));
}

TEST_F(VideoViewTest, VastChainsThatCannotGiveAVideoFail) {
  struct Case {
    char const* name;
    // A function, so that the routes are set up when the case runs and not while the table is
    // built.
    std::function<std::string()> content;  // serves what it needs
    char const* logged;                    // after "Failed to get video URI: ", null: none
    Signals signals;
  };
  // Two kinds of failure. When no video address can be found, the reason is logged and FAILED is
  // the only signal, even if the document has an Error link. When an address is found but its
  // media type is unusable or absent, nothing is logged under this prefix, and the Error links are
  // tracked before FAILED.
  Case const cases[] = {
      {"a wrapper naming itself",
       [this] {
         // The address is made before the route exists, because the document served there must
         // contain it.
         std::string const self = m_cloud.url("/vast/self");
         serve("self", "VASTAdTagURI " + self);
         return "VASTAdTagURI " + self;
       },
       "Duplicate URIs found - possible loop detected", {"state FAILED"}},
      {"A to B to A",
       [this] {
         std::string const a = m_cloud.url("/vast/a");
         // The inner serve() runs first and gives b's address, which a then names: a leads to b,
         // and b back to a.
         serve("a", "VASTAdTagURI " + serve("b", "VASTAdTagURI " + a));
         return "VASTAdTagURI " + a;
       },
       "Duplicate URIs found - possible loop detected", {"state FAILED"}},
      {"no media file", [] { return std::string("Impression http://t/i\nError http://t/e"); }, "No MediaFile provided",
       {"state FAILED"}},
      {"a missing wrapper", [this] { return "VASTAdTagURI " + m_cloud.url("/vast/missing"); }, "404 Not Found",
       {"state FAILED"}},
      {"a stalled wrapper",
       [this] {
         m_cloud.route("GET", "/vast/stalled", [](testsupport::Request const&) { return Reply::stalled(); });
         return "VASTAdTagURI " + m_cloud.url("/vast/stalled");
       },
       "VAST fetch stalled", {"state FAILED"}},
      {"eleven documents",
       [this] {
         // Ten served documents, d1 to d10, and the text given to the view make eleven, one over
         // the limit.
         std::string next = serve("d10", "MediaFile " + video + "\ntype video/mp4");
         for (int i = 9; i >= 1; --i) next = serve("d" + std::to_string(i), "VASTAdTagURI " + next);
         return "VASTAdTagURI " + next;
       },
       "VAST chain longer than 10 documents", {"state FAILED"}},
      {"a media type without extension",
       [this] { return "MediaFile " + video + "\ntype video/webm\nError http://t/e1\nError http://t/e2"; }, nullptr,
       {"track http://t/e1", "track http://t/e2", "state FAILED"}},
      {"no media type", [this] { return "MediaFile " + video + "\nError http://t/e"; }, nullptr,
       {"track http://t/e", "state FAILED"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A short stall limit only where the stall is the case: a loaded machine may
    // take longer than that to answer the others.
    bool const stalls = std::string(c.logged ? c.logged : "") == "VAST fetch stalled";
    // The first limit is the one the stalled case runs into: 300 there, 30000 in the other cases.
    VideoView::setFetchLimitsForTesting(stalls ? 300 : 30000, 60000);
    testsupport::LogCapture log;
    lang::Ptr<VideoView> view = makeView();
    view->load(vast(c.content()));
    Signals const signals = waitFor("state FAILED");
    EXPECT_EQ(signals, c.signals);
    std::vector<testsupport::LogCapture::Record> const failures = log.startingWith("Failed to get video URI: ");
    // Also guards the access to the first record below, which would be out of range on an empty
    // list.
    ASSERT_EQ(failures.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(failures[0].message, std::string("Failed to get video URI: ") + c.logged);
    }
  }
  // The limits are static and would carry over to later tests, so the stall limit is left at its
  // long value.
  VideoView::setFetchLimitsForTesting(30000, 60000);
}

// The first case throws from the logging of the failure itself, the second while the wrapper is
// being followed. In both, the exception must not leave the view waiting without an end.
TEST_F(VideoViewTest, AVastResolutionLeftByAnyExceptionStillFails) {
  struct Case {
    char const* name;
    char const* throwingRecord;
    ThrowingLog::Kind thrown;
  };
  Case const cases[] = {
      {"the failure's record throws", "Failed to get video URI", ThrowingLog::LENGTH_ERROR},
      {"the resolution throws no std type", "redirecting to", ThrowingLog::GAME_FAILURE},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string const wrapped = serve("w", "Impression http://t/w");
    testsupport::ThrowingLog throwing(c.throwingRecord, c.thrown);
    lang::Ptr<VideoView> view = makeView();
    view->load(vast("VASTAdTagURI " + wrapped));
    EXPECT_EQ(waitFor("state FAILED"), (Signals{"state FAILED"}));
    // The wrapped document has no media file, so the view would fail without any exception too.
    // This check shows that the exception was in fact thrown.
    EXPECT_TRUE(identitytest::pumpUntil([&] { return throwing.thrown(); }));
  }
}

TEST_F(VideoViewTest, TenDocumentsAreEnough) {
  // Nine served documents, d1 to d9, and the view's own text make ten, the longest chain accepted.
  std::string next = serve("d9", "MediaFile " + video + "\ntype video/mp4");
  for (int i = 8; i >= 1; --i) next = serve("d" + std::to_string(i), "VASTAdTagURI " + next);
  lang::Ptr<VideoView> view = makeView();
  view->load(vast("VASTAdTagURI " + next));
  waitFor("state READY");
  // Nine and not ten, since the first document is not fetched.
  EXPECT_EQ(vastFetches().size(), 9u);
}

TEST_F(VideoViewTest, VastDeliveryDecidesBetweenDownloadAndStream) {
  struct Case {
    char const* delivery;  // null: none in the documents
    bool downloaded;
  };
  // Numbers the files, so that each case has a name of its own: nothing is in the cache from an
  // earlier case, and the requests can be counted per file.
  int row = 0;
  for (Case const& c : {Case{"progressive", true}, Case{"streaming", false}, Case{nullptr, true}}) {
    SCOPED_TRACE(c.delivery ? c.delivery : "none");
    std::string const name = "delivery-" + std::to_string(++row) + ".mp4";
    std::string const url = m_cloud.putFile(name, "pictures");
    std::string document = "MediaFile " + url + "\ntype video/mp4";
    if (c.delivery) document += std::string("\ndelivery ") + c.delivery;
    lang::Ptr<VideoView> view = makeView();
    view->load(vast(document));
    waitFor("state READY");
    ASSERT_TRUE(view->show());
    // The scripted player fetches nothing itself, so a request for the file can only be the view's
    // download. Without a delivery in the document the video is downloaded.
    EXPECT_EQ(m_cloud.requestsTo("GET", "/files/" + name).size(), c.downloaded ? 1u : 0u);
    // The player is given the original address when streaming, and something else, the cached
    // file, after a download.
    EXPECT_EQ(player().calls[1] == "load " + url, !c.downloaded);
  }
}

TEST_F(VideoViewTest, ViewDestroyedWhileAWrapperStallsReturnsAtOnceAndHearsNothing) {
  m_cloud.route("GET", "/vast/stall", [](testsupport::Request const&) { return Reply::stalled(); });
  lang::Ptr<VideoView> view = makeView();
  view->load(vast("VASTAdTagURI " + m_cloud.url("/vast/stall")));
  // Waits until the request has reached the server, so that the view is destroyed in the middle of
  // the fetch and not before it.
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !vastFetches().empty(); }));
  auto const before = std::chrono::steady_clock::now();
  view = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  // Runs whatever was queued for the host's thread, so a signal sent after the view's end would be
  // seen by the check below.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_TRUE(listener.signals.empty());
}

}  // namespace
