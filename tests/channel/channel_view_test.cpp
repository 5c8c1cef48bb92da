// channel::ChannelView over the real page bridge and player (backed by the
// scripted platform views), a recording ads manager, a recording owner and the
// test cloud's identity; queue time moves with lang::event::process.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedConfiguration.h"
#include "channel/ChannelAdsManager.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelRequests.h"
#include "channel/ChannelView.h"
#include "lang/EventQueue.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ScriptedVideoPlayer.h"
#include "support/ScriptedWebView.h"
#include "support/cloud/CloudIdentity.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using channel::ChannelView;
using testsupport::pumpUntil;
using Journal = std::vector<std::string>;

std::string const FRONT = "https://front.test/channelfront/1.2/cinemaPanel";
std::string const GROUP = channel::DEFAULT_CHANNEL_GROUP_ID;
std::string const IMAGES = "cirrantdata/images/channel";
std::string const PREROLL = "ChannelInterstitial";
std::string const MIDROLL = "ChannelMidroll";
// Prefix of the calls the screen makes into the page. Calls coming from the page start with
// "Velko.Platform.Channel." instead.
std::string const API = "Velko.Front.Channel.API.";
std::string const READY = "Velko.Platform.Channel.ready()";

// A std::map is walked in key order, so the text does not depend on the order of insertion: b=2
// and a=1 give "a=1,b=2". An empty map gives empty text.
std::string joined(std::map<std::string, std::string> const& params) {
  std::string text;
  for (auto const& param : params) text += (text.empty() ? "" : ",") + param.first + "=" + param.second;
  return text;
}

// Everything below writes into one journal, in the order things happened.
class RecordingAdsManager : public channel::ChannelAdsManager {
 public:
  // `showAnswer` is kept as a reference to the fixture's m_showAd, so a test can change the answer
  // after the screen has made its manager.
  RecordingAdsManager(channel::ChannelAdsManagerListener* listener, Journal& journal, bool const& showAnswer)
      : ChannelAdsManager(nullptr, listener), m_journal(journal), m_showAnswer(showAnswer) {}

  void addPlacement(std::string const& name) override { m_journal.push_back("ads add " + name); }
  // The request is written down before it is answered, so a refused ad leaves a "show" entry too.
  // The listener is not told when an ad goes away; tests call onAdsHidden on the screen for that.
  bool show(std::string const& name) override {
    m_journal.push_back("ads show " + name);
    return m_showAnswer;
  }
  void setTargetingParams(std::string const& name, Params const& params) override {
    m_journal.push_back("ads target " + name + " " + joined(params));
  }
  void setTrackingParams(std::string const& name, Params const& params) override {
    m_journal.push_back("ads track " + name + " " + joined(params));
  }
  void refresh(std::string const& name) override { m_journal.push_back("ads refresh " + name); }

 private:
  Journal& m_journal;
  bool const& m_showAnswer;
};

// Turns each report into one line of text, so a test can compare a whole sequence with a single
// expected Journal. It belongs to the fixture and outlives the screens, which lets a report
// release the screen and still return through here.
class RecordingOwner : public channel::ChannelViewListener {
 public:
  explicit RecordingOwner(Journal& journal) : m_journal(journal) {}

  void onChannelViewLoaded(bool loaded) override { note(loaded ? "loaded 1" : "loaded 0"); }
  void onChannelViewHidden() override { note("hidden"); }
  void onChannelViewClosed() override { note("closed"); }
  void onChannelViewDataUpdated(util::JSON const& data) override { note("data " + data.toString(false)); }
  void onVideoStarted(std::string const& id, std::string const& title, std::string const& query) override {
    note("started " + id + " " + title + " " + query);
  }
  void onVideoEnded(std::string const& id, std::string const& title, bool error, float played, float total,
                    bool firstToday) override {
    // std::to_string writes a bool as 0 or 1 and a float with six decimals, so 12.5 of 30 seconds
    // reads "12.500000/30.000000".
    note("ended " + id + " " + title + " error=" + std::to_string(error) + " " + std::to_string(played) + "/" +
         std::to_string(total) + " firstToday=" + std::to_string(firstToday));
  }
  void onQuartileCuePointReached(std::string const& id, std::string const& quartile) override {
    note("quartile " + id + " " + quartile);
  }
  void onAllVideosWatched() override { note("allVideosWatched"); }
  void onAllEpisodesWatched() override { note("allEpisodesWatched"); }
  void onLogEvent(std::string const& name, std::map<std::string, std::string> const& params) override {
    note("event " + name + " " + joined(params));
  }
  void onSharing(channel::VideoInfo const& video) override { note("sharing " + video.id + " " + video.title); }

  // Runs after each call is journalled, inside it.
  std::function<void(std::string const&)> then;

 private:
  // The entry is stored before the hook runs, so the report that triggers a release is still in
  // the journal. After the hook the screen may have been let go, and nothing of it is touched
  // here.
  void note(std::string const& entry) {
    m_journal.push_back(entry);
    if (then) then(entry);
  }
  Journal& m_journal;
};

class RecordingAudio : public vnt::Channel::AudioEngine {
 public:
  explicit RecordingAudio(Journal& journal) : m_journal(journal) {}

  // The attempt is written down before the throw, so the journal shows which sound failed and that
  // no later one was tried.
  void createAudio(std::string const& path, std::string const& name) override {
    m_journal.push_back("audio create " + path + " " + name);
    if (name == failing) throw std::runtime_error("cannot load " + name);
  }
  void releaseAudio(std::string const& name) override { m_journal.push_back("audio release " + name); }
  void playAudio(std::string const& name) override {
    m_journal.push_back("audio play " + name);
    if (name == failing) throw std::runtime_error("cannot play " + name);
  }

  // Name of the one sound that throws, both when it is created and when it is played. It is read
  // at each call, so a test may set it between two screens.
  std::string failing;

 private:
  Journal& m_journal;
};

// The screen with the recording ads manager; tells when it is gone.
class TestView : public ChannelView {
 public:
  TestView(channel::ChannelViewListener* owner, vnt::Channel::AudioEngine* audio, channel::ChannelConfig* config,
           channel::ChannelModel* model, channel::ChannelRequests* requests, vnt::Identity* identity,
           Journal& journal, bool const& showAnswer, bool& destroyed)
      : ChannelView(owner, audio, config, model, requests, identity, true, "client-1", "", GROUP),
        m_journal(journal),
        m_showAnswer(showAnswer),
        m_destroyed(destroyed) {
    // Starts the flag afresh for the new screen. Two screens alive together need a flag each, or
    // the second would wipe out what the first reports.
    m_destroyed = false;
  }
  // This body runs before the base destructor, so the flag is already set while ChannelView gives
  // up what it holds.
  ~TestView() override { m_destroyed = true; }

 protected:
  // The "ads made" entry shows at which point the screen asks for a manager, which the tests
  // compare with the reports around it. The screen passes itself as the listener.
  lang::Ptr<channel::ChannelAdsManager> createAdsManager(vnt::Identity*) override {
    m_journal.push_back("ads made");
    return lang::Ptr<channel::ChannelAdsManager>(new RecordingAdsManager(this, m_journal, m_showAnswer));
  }

 private:
  Journal& m_journal;
  bool const& m_showAnswer;
  bool& m_destroyed;
};

// Builds one screen out of real config, requests and model over the scripted cloud and platform
// views. A test usually picks a model, opens a screen with makeView or openReady, speaks for the
// page through page() and for the player through player(), and then compares m_journal, the page's
// scripts and the status. Queue time stands apart from real time and is moved by the test.
class ChannelViewTest : public ::testing::Test {
 protected:
  // The web views sit behind a pointer so that a test can take them away and leave the screen with
  // the inert platform view.
  ChannelViewTest() : m_owner(m_journal), m_audio(m_journal), m_views(new testsupport::ScriptedWebViews) {}

  void SetUp() override {
    vnt::Application::update();
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_settings = std::make_shared<ScriptedConfiguration>();
    // The config keeps reading this object, so tests can switch features on by changing
    // m_settings->values after SetUp.
    m_settings->values[channel::CONFIG_KEY_FRONT_URL] = FRONT;
    m_config = std::make_shared<channel::ChannelConfig>(std::shared_ptr<vnt::Configuration>(m_settings));
    channel::ChannelConfig::Params params;
    params.width = 1280;
    params.height = 720;
    params.locale = "en_GB";
    params.loadingTimeout = channel::DEFAULT_TIMEOUT;
    params.imagesPath = IMAGES;
    m_config->setParameters(params);
    // Bound to the present identity. A test that signs in again has to make new requests too.
    m_requests = new channel::ChannelRequests(m_config, m_identity->getIdentityBase());
    useModel("");
  }
  // The screen and the requests go first, so that nothing starts new work. Then the wait makes
  // sure that no worker is still running when the members it may use are destroyed.
  void TearDown() override {
    m_view = nullptr;
    m_requests = nullptr;
    for (int i = 0; i < 3; ++i) vnt::Application::update();  // a screen let go in a call goes now
    EXPECT_TRUE(pumpUntil([] { return channel::ChannelRequests::liveWork() == 0; }));
  }

  // A model whose saved data is `saved`, with one ad every `ratio` videos.
  void useModel(std::string const& saved, int ratio = 3) {
    // Call this before makeView, which hands the current model to the screen. With ratio 3 the
    // count to the next ad starts at 3 when nothing has been watched, and at 0, meaning due now,
    // when the saved data holds a watched video.
    m_model = new channel::ChannelModel(saved);
    m_model->setVideoAdsRatio(ratio);
    m_model->initNumOfVideosTillNextAds();
  }
  // A model that has a watched video and an ad due.
  void useWatchedModel(int ratio = 3) { useModel(R"({"watchedVideos":{"old":{"ts":1}}})", ratio); }

  void makeView(bool withAudio = true) {
    // The old screen is released before the new one is built. Assigning over it would destroy it
    // after the new constructor had run, leaving m_destroyed true for a screen that is alive.
    m_view = nullptr;
    m_view = new TestView(&m_owner, withAudio ? &m_audio : nullptr, m_config.get(), m_model.ptr(), m_requests.ptr(),
                          m_identity.get(), m_journal, m_showAd, m_destroyed);
    // Drops the sounds released by the old screen and those created by the new one. Tests about
    // these entries build TestView directly.
    m_journal.clear();
  }
  testsupport::ScriptedWebView& page() { return m_views->last(); }
  // The calls run in the page, each without the guard of the channel's origin it
  // is wrapped in (checked by the bridge's own tests).
  Journal pageCalls() {
    // The origin is that of FRONT, with its slashes escaped as in a JSON string.
    std::string const head = "if (location.origin === \"https:\\/\\/front.test\") { ";
    std::string const tail = "; }";
    Journal calls;
    for (std::string const& script : page().scripts) {
      // The length is checked so that head and tail cannot overlap in a short script. A script
      // made of head, "show()" and tail comes back as "show()"; one without the guard fails the
      // test and is returned whole, so that it stays visible in the comparison.
      bool const wrapped = script.compare(0, head.size(), head) == 0 && script.size() >= head.size() + tail.size() &&
                           script.compare(script.size() - tail.size(), tail.size(), tail) == 0;
      EXPECT_TRUE(wrapped) << script;
      calls.push_back(wrapped ? script.substr(head.size(), script.size() - head.size() - tail.size()) : script);
    }
    return calls;
  }
  // Summed over all web views, because a new screen gets a web view of its own whose list starts
  // empty, while a second load on one screen adds to the same list.
  size_t loadCount() const {
    size_t count = 0;
    for (auto const& view : m_views->views) count += view->loads.size();
    return count;
  }
  testsupport::ScriptedVideoPlayer& player() { return m_players.last(); }

  // loadChannelView, then frames until the page is asked to load the front URL.
  void load(std::string const& channelId = "", std::string const& groupId = GROUP, bool back = false) {
    // Counted before the call, since the web view may already hold loads from earlier. The address
    // needs an access token fetched outside this call, so the page load comes some frames later.
    size_t const before = loadCount();
    m_view->loadChannelView("1350000000", channelId, groupId, back);
    // An ASSERT in a helper returns from the helper and not from the test, so lines after a failed
    // load still run.
    ASSERT_TRUE(pumpUntil([&] { return loadCount() > before; }));
  }
  // Both notices are needed: a page that is shown but has not called ready leaves the screen in
  // LOADING_VIEW.
  void pageLoadedAndReady() {
    page().reportPageShown(page().loads.back());
    page().reportCallFromPage(READY);
  }
  // A screen showing the channel page, with the journal and page scripts cleared.
  void openReady() {
    makeView();
    load();
    pageLoadedAndReady();
    ASSERT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
    m_journal.clear();
    // Removes the start-up record and the show() call, so that pageCalls() begins with what the
    // test itself causes. The counters page().shows and page().hides are left alone, which is why
    // shows is already 1 after this.
    page().scripts.clear();
  }
  void call(std::string const& text) { page().reportCallFromPage(text); }
  static std::string openVideoCall(std::string const& id, std::string const& more = "") {
    return R"(Velko.Platform.Channel.v2.openVideo({"id":")" + id + R"(","contentUrl":"https://cdn.test/)" + id +
           R"(.mp4","title":"T-)" + id + R"(","category":"channels/news")" + more + "})";
  }
  // The playing video ends and the player's list with it.
  void finish(int reason = 0) {
    player().announceEnd(static_cast<pf::VideoPlayerListener::PlaybackEndReason>(reason), 12.5f, 30.0f);
  }
  std::string token() { return m_identity->getAccessToken(); }

  // Declared first and so destroyed last, after the identity and the requests that talk to it.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  std::shared_ptr<ScriptedConfiguration> m_settings;
  std::shared_ptr<channel::ChannelConfig> m_config;
  lang::Ptr<channel::ChannelRequests> m_requests;
  lang::Ptr<channel::ChannelModel> m_model;
  Journal m_journal;
  RecordingOwner m_owner;
  RecordingAudio m_audio;
  std::unique_ptr<testsupport::ScriptedWebViews> m_views;
  testsupport::ScriptedVideoPlayers m_players;
  // Read through references by the recording managers, so it takes effect at the next show() call.
  bool m_showAd = true;
  bool m_destroyed = false;
  // Declared last and so destroyed first, while the journal, the flags and the platform doubles it
  // refers to still exist.
  lang::Ptr<ChannelView> m_view;
};

// --- loading ---------------------------------------------------------------

TEST_F(ChannelViewTest, LoadingShowsTheFrontPageInitialisesItAndReportsReady) {
  struct Row {
    std::string channelId;
    bool back;
    Journal pageCalls;  // after the start-up record
  };
  // A load without a channel opens the default view of the group. One with a channel opens that
  // channel, and the back button is asked for before show(), so the page appears with it in place.
  std::vector<Row> const rows = {
      {"", false, {API + R"(v2.openDefaultView({"groupId":"DovivoDa"}))", API + "show()"}},
      {"news", true,
       {API + R"(openChannel({"channelId":"news","groupId":"DovivoDa"}))", API + "showBackButton()", API + "show()"}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.channelId);
    testsupport::LogCapture log;
    makeView();
    load(row.channelId, GROUP, row.back);
    EXPECT_EQ(ChannelView::LOADING_VIEW, m_view->getStatus());
    std::string const url = page().loads.back();
    EXPECT_EQ(0u, url.find(FRONT + "?"));
    // The token travels in the address, which is why the log is searched for it at the end of the
    // row.
    EXPECT_NE(std::string::npos, url.find("&accessToken=" + token()));

    page().reportPageShown(url);
    EXPECT_EQ(ChannelView::LOADING_VIEW, m_view->getStatus()) << "a loaded page still has to call ready";
    EXPECT_TRUE(m_journal.empty());

    page().reportCallFromPage(READY);
    EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
    // The owner hears of the load before the transition sound is played. The release test at the
    // end of the file depends on this order.
    EXPECT_EQ((Journal{"loaded 1", "audio play zintu_transition"}), m_journal);
    EXPECT_EQ(1, page().shows);
    Journal const calls = pageCalls();
    // Fatal, because calls[0] is read next and an empty list would be read out of bounds.
    ASSERT_EQ(row.pageCalls.size() + 1, calls.size());
    // Checked by its parts, since the record holds more than the values given by the test. The
    // timestamp is the one load() passes.
    std::string const& startUp = calls[0];
    EXPECT_EQ(0u, startUp.find(API + "v2.onInitialized("));
    EXPECT_NE(std::string::npos, startUp.find(R"("lastOpenedTimestamp":"1350000000")"));
    EXPECT_NE(std::string::npos, startUp.find(R"("clientId":"client-1")"));
    EXPECT_EQ(row.pageCalls, Journal(calls.begin() + 1, calls.end()));

    EXPECT_EQ(1u, log.startingWith("ChannelView::loadChannelView: url: " + FRONT).size());
    for (std::string const& line : log.lines()) EXPECT_EQ(std::string::npos, line.find(token())) << line;
  }
}

// Three screens or loads share the queue's clock here, so each stretch of time is measured from
// the load before it. The first stretch stops at 55 s, under the limit, and then goes on to 61 s.
TEST_F(ChannelViewTest, TheTimeoutFailsALoadOnceAndOnlyWhileLoading) {
  // The page never calls ready: one failure after the configured 60 s.
  makeView();
  load();
  lang::event::process(55.0f);
  EXPECT_EQ(ChannelView::LOADING_VIEW, m_view->getStatus());
  lang::event::process(6.0f);
  EXPECT_EQ(ChannelView::FAILED, m_view->getStatus());
  // Two more timeouts' worth of time shows that the failure is reported once and not repeated.
  lang::event::process(120.0f);
  EXPECT_EQ((Journal{"loaded 0"}), m_journal);

  // A ready call before the timeout wins; the same web view serves the new load.
  m_journal.clear();
  // A failed screen can be loaded again without building a new one.
  load();
  pageLoadedAndReady();
  lang::event::process(61.0f);
  EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
  EXPECT_EQ((Journal{"loaded 1", "audio play zintu_transition"}), m_journal);
  EXPECT_EQ(1u, m_views->views.size());

  // The timeout of an earlier load fails a later load that is still loading.
  makeView();
  load();
  lang::event::process(30.0f);
  load();
  // The first load began 61 s ago and the second 31 s ago. The second load's own limit is 29 s
  // away, so the failure can come from the first load's timer alone.
  lang::event::process(31.0f);
  EXPECT_EQ(ChannelView::FAILED, m_view->getStatus());
  EXPECT_EQ((Journal{"loaded 0"}), m_journal);
}

TEST_F(ChannelViewTest, AFailedPageLoadOrFrontAddressFailsTheLoad) {
  struct Row {
    char const* name;
    std::function<void()> fault;    // before loadChannelView
    std::function<void()> outcome;  // after it
  };
  // Each fault is put in place before the screen exists, and each outcome acts after the load was
  // asked for. The last two rows need no outcome, because the load fails without any word from the
  // page.
  std::vector<Row> const rows = {
      {"the page does not load", [] {},
       [&] {
         ASSERT_TRUE(pumpUntil([&] { return !page().loads.empty(); }));
         page().reportPageLoaded(false, page().loads.back());
       }},
      {"no token to be had",
       [&] {
         // Without this a token already held could be used, and the failing cloud would not be
         // asked.
         m_identity->getIdentityBase()->resetAccessToken();
         m_cloud.inject(testcloud::Fault("POST", "*").fail(500).beforeRoute().always());
       },
       [] {}},
      {"the inert platform web view", [&] { m_views.reset(); }, [] {}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::LogCapture log;
    // Read before the fault, which may make it impossible to get the token again.
    std::string const secret = token();
    row.fault();
    makeView();
    // Called directly, since load() would wait for a page load that does not come in two of the
    // rows.
    m_view->loadChannelView("", "", GROUP, false);
    row.outcome();
    EXPECT_TRUE(pumpUntil([&] { return m_view->getStatus() == ChannelView::FAILED; }));
    // Goes past the loading timeout to show that a load which has already failed is not reported a
    // second time.
    lang::event::process(61.0f);
    EXPECT_EQ((Journal{"loaded 0"}), m_journal);
    for (std::string const& line : log.lines()) EXPECT_EQ(std::string::npos, line.find(secret)) << line;

    // Undoes the fault for the next row. The screen goes before the identity it was given is
    // replaced, the faults are cleared before signing in because that needs the cloud, and the
    // requests are rebuilt on the new identity.
    m_view = nullptr;
    m_cloud.clearFaults();
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_requests = new channel::ChannelRequests(m_config, m_identity->getIdentityBase());
    if (!m_views) m_views.reset(new testsupport::ScriptedWebViews);
  }
}

TEST_F(ChannelViewTest, SoundsAreRegisteredAndReleasedInOrder) {
  std::string const folder = ChannelView::CHANNEL_RES_PREFIX;
  EXPECT_EQ("cirrantdata/audio/sfx/channel/", folder);
  // Built without makeView, which would clear the "audio create" entries this test compares.
  m_view = new TestView(&m_owner, &m_audio, m_config.get(), m_model.ptr(), m_requests.ptr(), m_identity.get(),
                        m_journal, m_showAd, m_destroyed);
  m_view = nullptr;
  EXPECT_EQ((Journal{"audio create " + folder + "channel_toggle_button.mp3 channel_toggle_button",
                     "audio create " + folder + "channel_swipe.mp3 channel_swipe",
                     "audio create " + folder + "zintu_transition.mp3 zintu_transition",
                     "audio release channel_toggle_button", "audio release channel_swipe",
                     "audio release zintu_transition"}),
            m_journal);

  // A sound that cannot be made skips the rest; the screen works on.
  m_journal.clear();
  m_audio.failing = "channel_swipe";
  // Started before the screen is built, as the failure is logged by the constructor.
  testsupport::LogCapture log;
  m_view = new TestView(&m_owner, &m_audio, m_config.get(), m_model.ptr(), m_requests.ptr(), m_identity.get(),
                        m_journal, m_showAd, m_destroyed);
  EXPECT_EQ((Journal{"audio create " + folder + "channel_toggle_button.mp3 channel_toggle_button",
                     "audio create " + folder + "channel_swipe.mp3 channel_swipe"}),
            m_journal);
  EXPECT_EQ(1u, log.startingWith("ChannelView: createAudio failed! cannot load channel_swipe").size());
  load();
  pageLoadedAndReady();
  EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());

  // The page plays any name; a failure is logged; nothing without a name or an engine.
  m_journal.clear();
  // The first two calls reach the engine, and the second throws inside it. The call with an empty
  // name is dropped before the engine, so it leaves no journal entry.
  call(R"(Velko.Platform.Channel.playSound("channel_toggle_button"))");
  call(R"(Velko.Platform.Channel.playSound("channel_swipe"))");
  call(R"(Velko.Platform.Channel.playSound(""))");
  EXPECT_EQ((Journal{"audio play channel_toggle_button", "audio play channel_swipe"}), m_journal);
  EXPECT_EQ(1u, log.startingWith("play sound failed! cannot play channel_swipe").size());

  makeView(false);
  load();
  pageLoadedAndReady();
  // The calls above have already written such records, so the test compares the count before and
  // after instead of expecting none.
  size_t const records = log.startingWith("play sound: ").size();
  call(R"(Velko.Platform.Channel.playSound("channel_swipe"))");
  m_view = nullptr;
  // With no engine the load is still reported, but the transition sound is missing and nothing is
  // released when the screen goes.
  EXPECT_EQ((Journal{"loaded 1"}), m_journal);
  EXPECT_EQ(records, log.startingWith("play sound: ").size());
}

// --- the page's calls --------------------------------------------------------

TEST_F(ChannelViewTest, PageCallsAreMatchedByNameInTableOrder) {
  struct Row {
    std::string call;
    Journal heard;
    ChannelView::Status status;
    std::string record;  // a log record that must be written, if any
  };
  std::string const share =
      R"(Velko.Platform.Channel.v2.share({"id":"v9","title":"Nine","contentUrl":"https://cdn.test/v9.mp4"}))";
  // Arguments that do not parse are treated differently by each call: setViewData logs and reports
  // nothing, logEvent and v2.openVideo do nothing that the owner hears, and v2.share still
  // reports, with an empty id and title. An empty setViewData argument is reported as JSON null.
  std::vector<Row> const rows = {
      {R"(Velko.Platform.Channel.setViewData({"lastOpenedTimestamp":"77"}))", {R"(data {"lastOpenedTimestamp":"77"})"},
       ChannelView::CHANNEL_VIEW, ""},
      {"Velko.Platform.Channel.setViewData()", {"data null"}, ChannelView::CHANNEL_VIEW, ""},
      {"Velko.Platform.Channel.setViewData({not json})", {}, ChannelView::CHANNEL_VIEW,
       "ChannelView::onSetViewData: failed to parse saved JSON data. "},
      // Matched as ready (first in the table), which does nothing outside loading.
      {R"(Velko.Platform.Channel.setViewData({"x":"Velko.Platform.Channel.ready"}))", {}, ChannelView::CHANNEL_VIEW,
       ""},
      {READY, {}, ChannelView::CHANNEL_VIEW, ""},
      {R"(Velko.Platform.Channel.logEvent({"name":"tap","params":{"a":"1","b":"2"}}))", {"event tap a=1,b=2"},
       ChannelView::CHANNEL_VIEW, ""},
      {R"(Velko.Platform.Channel.logEvent({"params":{"a":"1"}}))", {}, ChannelView::CHANNEL_VIEW, ""},
      {"Velko.Platform.Channel.logEvent(nonsense)", {}, ChannelView::CHANNEL_VIEW, ""},
      {R"(Velko.Platform.Channel.v2.logDebug("page says hi"))", {}, ChannelView::CHANNEL_VIEW, "page says hi"},
      {"Velko.Platform.Channel.allVideosWatched()", {"allVideosWatched"}, ChannelView::CHANNEL_VIEW, ""},
      {"Velko.Platform.Channel.allEpisodesWatched()", {"allEpisodesWatched"}, ChannelView::CHANNEL_VIEW, ""},
      {share, {"sharing v9 Nine"}, ChannelView::CHANNEL_VIEW, ""},
      {"Velko.Platform.Channel.v2.share({broken)", {"sharing  "}, ChannelView::CHANNEL_VIEW, ""},
      {"Velko.Platform.Channel.showCredits()", {"hidden"}, ChannelView::CREDITS_VIEW, ""},
      // The close call's name followed by more letters still closes, 0.1 s later.
      {"Velko.Platform.Channel.closeEverything()", {"closed"}, ChannelView::VIEW_CLOSED, ""},
      {"Velko.Platform.Channel.v2.openVideo(not json)", {}, ChannelView::CHANNEL_VIEW, ""},
      {"window.somethingElse()", {}, ChannelView::CHANNEL_VIEW, ""},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.call);
    // A new screen for each row, because the credits and close rows leave it in another status.
    openReady();
    testsupport::LogCapture log;
    call(row.call);
    // Long enough for the close, which waits 0.1 s. The other rows have given their result by then
    // and show that nothing follows later.
    lang::event::process(0.2f);
    EXPECT_EQ(row.heard, m_journal);
    EXPECT_EQ(row.status, m_view->getStatus());
    EXPECT_EQ(1u, log.startingWith("<ChannelView:onWebViewCallFromJavaScript>" + row.call).size());
    if (!row.record.empty()) {
      EXPECT_EQ(1u, log.startingWith(row.record).size());
    }
  }

  // The close request closes every live screen, on a later pass.
  openReady();
  // Declared before `other` so that it is still there when that screen's destructor writes to it.
  bool otherGone = false;
  // This screen was never loaded and has no audio, yet the close request reaches it as well. Both
  // screens share one owner, so "closed" is heard twice.
  lang::Ptr<ChannelView> other(new TestView(&m_owner, nullptr, m_config.get(), m_model.ptr(), m_requests.ptr(),
                                            m_identity.get(), m_journal, m_showAd, otherGone));
  call("Velko.Platform.Channel.close()");
  EXPECT_TRUE(m_journal.empty());
  // Stops at 0.05 s, before the delay of 0.1 s is over; the next step brings it to 0.11 s.
  lang::event::process(0.05f);
  EXPECT_TRUE(m_journal.empty());
  lang::event::process(0.06f);
  EXPECT_EQ((Journal{"closed", "closed"}), m_journal);
  EXPECT_EQ(ChannelView::VIEW_CLOSED, other->getStatus());
}

TEST_F(ChannelViewTest, TheCurrentChannelTargetsBothPlacementsOnChange) {
  openReady();  // nothing watched yet: no ads manager
  call(R"(Velko.Platform.Channel.v2.setCurrentChannel("channels/news"))");
  // False says that no targeting was changed, as there is no ads manager to change.
  EXPECT_FALSE(m_view->upadteAdsTargetingChannel("news"));
  EXPECT_TRUE(m_journal.empty());

  // The first entry to the channel after a watched video makes the manager, targeted to "featured".
  call(openVideoCall("v1"));
  // The end of the video makes v1 a watched one and brings the screen back to the channel. The
  // owner hears the end first, and the manager is made after that.
  finish();
  EXPECT_EQ((Journal{"ended v1 T-v1 error=0 12.500000/30.000000 firstToday=1", "ads made", "ads add " + PREROLL,
                     "ads add " + MIDROLL, "ads target " + PREROLL + " channel=featured",
                     "ads target " + MIDROLL + " channel=featured", "ads refresh " + PREROLL}),
            m_journal);

  struct Row {
    std::string path;
    Journal heard;
  };
  // The rows run in order, and each starts from the channel the one before it left. The last part
  // of the path is the target, so "other/sport" after "channels/sport" changes nothing and stays
  // silent. A change refreshes the pre-roll but not the mid-roll, which is refreshed when a video
  // starts.
  std::vector<Row> const rows = {
      {"channels", {}},
      {"", {}},
      {"channels/sport",
       {"ads target " + PREROLL + " channel=sport", "ads target " + MIDROLL + " channel=sport",
        "ads refresh " + PREROLL}},
      {"other/sport", {}},
      {"featured", {"ads target " + PREROLL + " channel=featured", "ads target " + MIDROLL + " channel=featured",
                    "ads refresh " + PREROLL}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.path);
    m_journal.clear();
    call(R"(Velko.Platform.Channel.v2.setCurrentChannel(")" + row.path + R"("))");
    EXPECT_EQ(row.heard, m_journal);
  }

  // The gaming group of the configuration has placements of its own.
  m_settings->values[channel::CONFIG_KEY_GAMEVIDEO_ENABLED] = "1";
  m_settings->values[channel::CONFIG_KEY_GAMEVIDEO_GROUPID] = "G7";
  struct Placements {
    std::string group;
    std::string preroll, midroll;
  };
  // v1 is in the model as watched, so the manager is made on the first entry of each new screen.
  // The second row shows that the default group keeps its own placements while the gaming group is
  // switched on.
  for (Placements const& expected : std::vector<Placements>{{"G7", "ChannelGamingPreroll", "ChannelGamingMidroll"},
                                                            {GROUP, PREROLL, MIDROLL}}) {
    makeView();
    load("", expected.group);
    pageLoadedAndReady();
    EXPECT_EQ((Journal{"loaded 1", "audio play zintu_transition", "ads made", "ads add " + expected.preroll,
                       "ads add " + expected.midroll, "ads target " + expected.preroll + " channel=featured",
                       "ads target " + expected.midroll + " channel=featured", "ads refresh " + expected.preroll}),
              m_journal);
  }
}

TEST_F(ChannelViewTest, OwnerOperationsActOnlyInTheirStatus) {
  openReady();
  m_view->navigateBack();
  m_view->reloadChannelView();
  m_view->activate(false);
  m_view->showBackButton();
  m_view->showChannelView();  // not in the credits: nothing
  EXPECT_EQ((Journal{API + "onBackKeyUp()", API + "reloadData()", API + "onActivated(false)",
                     API + "showBackButton()"}),
            pageCalls());
  // The same link gives 0 while the channel page is open and 1 in the credits below, so the answer
  // depends on the status.
  EXPECT_EQ(0, page().reportLinkClicked("https://elsewhere.test/"));
  EXPECT_EQ(1, page().shows);

  call("Velko.Platform.Channel.showCredits()");
  EXPECT_EQ(ChannelView::CREDITS_VIEW, m_view->getStatus());
  EXPECT_EQ(1, page().hides);
  EXPECT_EQ(1, page().reportLinkClicked("https://elsewhere.test/"));
  page().scripts.clear();
  // Back is passed on to the page from the channel view, but not from the credits, where the page
  // is hidden.
  m_view->navigateBack();
  EXPECT_TRUE(page().scripts.empty());

  testsupport::LogCapture log;
  // Coming back from the credits shows the page again without the usual entry to the channel: no
  // script, no status record, no ads work and no report.
  m_view->showChannelView();
  EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
  EXPECT_EQ(2, page().shows);
  EXPECT_TRUE(page().scripts.empty()) << "no entry actions";
  EXPECT_TRUE(log.startingWith("ChannelView::setStatus").empty());
  EXPECT_EQ((Journal{"hidden"}), m_journal);

  // Plain numbers are used so that values without a name can be tried too. Names exist for 0 to 6,
  // and the other values tried give empty text.
  struct Name {
    int status;
    char const* text;
  };
  for (Name const& name : std::vector<Name>{{0, "INIT"},
                                            {1, "LOADING_VIEW"},
                                            {2, "VIEW_READY"},
                                            {3, "CHANNEL_VIEW"},
                                            {4, "ADS_VIEW"},
                                            {5, "VIDEO_VIEW"},
                                            {6, "FAILED"},
                                            {7, ""},
                                            {8, ""},
                                            {9, ""},
                                            {-1, ""}})
    EXPECT_EQ(name.text, ChannelView::statusName(static_cast<ChannelView::Status>(name.status))) << name.status;
}

// --- playback ----------------------------------------------------------------

TEST_F(ChannelViewTest, WithRatioThreeEveryThirdVideoHasAPreroll) {
  // The count starts at 0, so v1 has the ad. Showing it starts the count at 3 again and counts v1,
  // which leaves 2; v2 makes it 1 and v3 makes it 0, so the next ad comes with v4.
  useWatchedModel(3);
  openReady();
  std::vector<ChannelView::Status> statuses;
  for (int i = 1; i <= 4; ++i) {
    std::string const id = "v" + std::to_string(i);
    m_journal.clear();
    call(openVideoCall(id));
    // Taken before the ad is hidden, as all four videos end up in VIDEO_VIEW.
    statuses.push_back(m_view->getStatus());
    if (m_view->getStatus() == ChannelView::ADS_VIEW) {
      // Tracking is set once the ad is known to be shown, and the refresh then asks for the next
      // one.
      EXPECT_EQ((Journal{"ads show " + PREROLL,
                         "ads track " + PREROLL + " channel=news,videoId=" + id + ",videoName=T-" + id,
                         "ads refresh " + PREROLL}),
                m_journal);
      EXPECT_EQ(API + "dim()", pageCalls().back());
      // The video must not start behind the ad. For v1 no player has been made yet; for v4 the
      // player is there with its journal cleared.
      EXPECT_TRUE(m_players.players.empty() || player().journal.empty());
      m_view->onAdsHidden(PREROLL);
    }
    EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
    EXPECT_EQ("play " + m_view->getVideoInfo().videoUrl + " at 0.000000", player().journal.at(0));
    finish();
    // The player is used again for the next video, so its journal is cleared to make at(0) that
    // video's first entry.
    player().journal.clear();
    EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
  }
  EXPECT_EQ((std::vector<ChannelView::Status>{ChannelView::ADS_VIEW, ChannelView::VIDEO_VIEW, ChannelView::VIDEO_VIEW,
                                              ChannelView::ADS_VIEW}),
            statuses);
  EXPECT_EQ(1u, m_players.players.size()) << "one player for every video";
}

TEST_F(ChannelViewTest, ADueAdThatIsSkippedStaysDue) {
  useWatchedModel(3);
  openReady();

  // A noAds video plays at once.
  call(openVideoCall("v1", R"(,"noAds":true)"));
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  EXPECT_TRUE(m_journal.empty());
  // The ad is neither asked for nor counted as shown, so the next video is the one that gets it.
  EXPECT_EQ(0, m_model->getNumOfVideosTillNextAds());
  finish();

  // No ad to be had: straight to the video.
  m_showAd = false;
  m_journal.clear();
  call(openVideoCall("v2"));
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  // The refused ad is asked for and then refreshed for the next try. No tracking is set, since
  // nothing was shown.
  EXPECT_EQ((Journal{"ads show " + PREROLL, "ads refresh " + PREROLL}), m_journal);
  EXPECT_EQ(0, m_model->getNumOfVideosTillNextAds());
  finish();

  // The deprecated call: the key noAds, whatever its value, skips the ad.
  m_showAd = true;
  m_journal.clear();
  testsupport::LogCapture log;
  // The old call carries its data in the address: id and name come from the query and not from a
  // JSON record.
  call(R"(Velko.Platform.Channel.openVideo("https://cdn.test/v3.mp4?id=v3&name=Three&noAds=false"))");
  EXPECT_EQ(1u, log.startingWith("Velko.Platform.Channel.openVideo is deprecated now!").size());
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  EXPECT_EQ("v3", m_view->getVideoInfo().id);
  EXPECT_EQ("Three", m_view->getVideoInfo().title);
  EXPECT_EQ(0, m_model->getNumOfVideosTillNextAds());
  finish();
  call(R"(Velko.Platform.Channel.openVideo("https://cdn.test/v4.mp4?id=v4&name=Four"))");
  EXPECT_EQ(ChannelView::ADS_VIEW, m_view->getStatus());
  // The count was 0; the shown ad starts it at 3 and this video brings it to 2.
  EXPECT_EQ(2, m_model->getNumOfVideosTillNextAds()) << "the pre-roll shown is counted";
  m_view->onAdsHidden(PREROLL);
  finish();
  // Without an ad due the deprecated call does not count the video.
  call(R"(Velko.Platform.Channel.openVideo("https://cdn.test/v5.mp4?id=v5"))");
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  // The same video opened by v2.openVideo would have brought the count down to 1.
  EXPECT_EQ(2, m_model->getNumOfVideosTillNextAds());
}

TEST_F(ChannelViewTest, AFirstEverVideoPlaysWithoutAdAndCounts) {
  useModel("", 3);
  openReady();
  EXPECT_EQ(3, m_model->getNumOfVideosTillNextAds());
  call(openVideoCall("v1"));
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  EXPECT_EQ(2, m_model->getNumOfVideosTillNextAds());
  EXPECT_TRUE(m_journal.empty());
  finish();
  // Entry 0 is the report of the video's end. The manager follows it, because the model now holds
  // a watched video.
  EXPECT_EQ("ads made", m_journal.at(1));
}

TEST_F(ChannelViewTest, QuartilesAndAMidrollThatResumesTheVideo) {
  useWatchedModel(3);
  m_model->decreaseNumOfVideosTillNextAds();  // no pre-roll due
  openReady();
  // The length is in milliseconds, so 100000 puts the quartiles at 25, 50 and 75 s, and the ad at
  // 40000 falls between the first two. The record's own cue points are added ahead of the
  // quartiles.
  call(openVideoCall("v1", R"(,"length":100000,"cuePoints":[{"name":"break","type":"ad","milliseconds":40000}])"));
  ASSERT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  std::string const url = m_view->getVideoInfo().videoUrl;
  std::vector<std::string> pending;
  for (auto const& point : player().pendingCuePoints())
    pending.push_back(point.name + "/" + point.type + "@" + std::to_string(point.secondsFromBeginning));
  EXPECT_EQ((std::vector<std::string>{"break/ad@40.000000", "Q25/quartile@25.000000", "Q50/quartile@50.000000",
                                      "Q75/quartile@75.000000"}),
            pending);

  player().announceStart();
  // The mid-roll is fetched when the video starts, so that it can be ready by the time its cue
  // point comes.
  EXPECT_EQ((Journal{"started v1 T-v1 id=v1", "ads refresh " + MIDROLL}), m_journal);
  EXPECT_EQ(API + "show()", pageCalls().back());
  m_journal.clear();
  player().journal.clear();
  player().announcePosition(25.0f);
  // Passing 40 s reaches the ad's cue point. The mid-roll is shown, so the player is closed and
  // the position kept for later.
  player().announcePosition(40.0f);
  EXPECT_EQ((Journal{"quartile v1 Q25", "ads show " + MIDROLL}), m_journal);
  EXPECT_EQ((Journal{"close"}), player().journal);

  // The hidden mid-roll restarts the video where it was cut; no second start report.
  m_journal.clear();
  player().journal.clear();
  m_view->onAdsHidden(MIDROLL);
  EXPECT_EQ((Journal{"play " + url + " at 40.000000", "show"}), player().journal);
  player().announceStart();
  player().announcePosition(50.0f);
  player().announcePosition(75.0f);
  // Q25 was passed before the break and is not reported again after the restart at 40 s.
  EXPECT_EQ((Journal{"quartile v1 Q50", "quartile v1 Q75"}), m_journal);
  finish();

  // No mid-roll to be had: the video plays on and would resume at its old position.
  m_showAd = false;
  call(openVideoCall("v2", R"(,"cuePoints":[{"name":"break","type":"ad","milliseconds":10000}])"));
  testsupport::LogCapture log;
  player().journal.clear();
  player().announcePosition(10.0f);
  EXPECT_TRUE(player().journal.empty());
  m_view->onAdsHidden(MIDROLL);
  // The refused mid-roll at 10 s stored no position, so a hidden notice starts the video from 0
  // and not from 10.
  EXPECT_EQ("play " + m_view->getVideoInfo().videoUrl + " at 0.000000", player().journal.at(0));
  finish();

  // Hidden notices outside their status do nothing.
  m_journal.clear();
  player().journal.clear();
  m_view->onAdsHidden(PREROLL);
  m_view->onAdsHidden(MIDROLL);
  EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
  EXPECT_TRUE(m_journal.empty());
  EXPECT_TRUE(player().journal.empty());
}

TEST_F(ChannelViewTest, WithoutLengthOrAdsManagerCuePointsDoNothingButLog) {
  openReady();  // nothing watched: no ads manager
  testsupport::LogCapture log;
  call(openVideoCall("v1", R"(,"cuePoints":[{"name":"break","type":"ad","milliseconds":5000}])"));
  EXPECT_EQ(1u,
            log.startingWith("ChannelView::addQuartileCuePoints cannot add quartile cue points since video length is 0")
                .size());
  // This is the ad's own cue point. With a length of 0 no quartile could be placed.
  EXPECT_EQ(1u, player().pendingCuePoints().size());
  player().journal.clear();
  // Passes the cue point at 5 s. There is nobody to ask for an ad, so the screen logs it and lets
  // the video go on.
  player().announcePosition(6.0f);
  EXPECT_EQ(1u, log.startingWith("ChannelView::ads manager is null.").size());
  EXPECT_TRUE(player().journal.empty());
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());

  // A new video from the page while one plays: the player is reused, the page
  // not shown again; a record that does not parse leaves the old video playing.
  page().scripts.clear();
  call(openVideoCall("v2"));
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  EXPECT_EQ("play " + m_view->getVideoInfo().videoUrl + " at 0.000000", player().journal.at(0));
  // The page was dealt with when the first video opened, so no further call goes to it.
  EXPECT_TRUE(page().scripts.empty());
  EXPECT_EQ(1u, m_players.players.size());
  player().journal.clear();
  call("Velko.Platform.Channel.v2.openVideo({broken)");
  EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus());
  EXPECT_EQ("v2", m_view->getVideoInfo().id);
  EXPECT_TRUE(player().journal.empty());
  EXPECT_TRUE(page().scripts.empty());
}

TEST_F(ChannelViewTest, TheEndReasonTellsThePageAndTheOwner) {
  struct Row {
    int reason;
    std::string pageCall;
    bool error;
  };
  // Ends 0 and 1 use the same page call with 1 or 0 for watched to the end. The error reasons use
  // another call that passes the reason's number on, and the owner's report carries the error
  // flag.
  std::vector<Row> const rows = {
      {0, API + R"(onVideoWatched("v1", 1))", false},
      {1, API + R"(onVideoWatched("v1", 0))", false},
      {3, API + "onVideoPlayerError(3)", true},
      {6, API + "onVideoPlayerError(6)", true},
  };
  // Four videos are opened on one screen, far fewer than 100, so no ad gets between the call and
  // the player.
  useModel("", 100);  // no pre-roll comes due
  openReady();
  for (Row const& row : rows) {
    SCOPED_TRACE(row.reason);
    call(openVideoCall("v1"));
    // Cleared after the video has opened, so that entry 0 below is the report of its end.
    m_journal.clear();
    page().scripts.clear();
    finish(row.reason);
    EXPECT_EQ(row.pageCall, pageCalls().at(0));
    EXPECT_EQ("ended v1 T-v1 error=" + std::to_string(row.error) + " 12.500000/30.000000 firstToday=" +
                  std::to_string(row.reason == 0),
              m_journal.at(0));
    EXPECT_TRUE(m_model->hasWatchedVideoBefore("v1"));
  }
}

TEST_F(ChannelViewTest, ADeepLinkedVideoPlaysOnAScreenWithoutPageAndClosesIt) {
  // No load() follows, so the screen stays in INIT and never asks for a web view.
  makeView();
  channel::VideoInfo video;
  video.id = "v7";
  m_view->playVideo(video);  // no address: ignored
  EXPECT_EQ(ChannelView::INIT, m_view->getStatus());
  EXPECT_TRUE(m_players.players.empty());

  video.videoUrl = "https://cdn.test/v7.mp4?src=link";
  video.title = "Seven";
  m_view->playVideo(video);
  EXPECT_EQ(ChannelView::VIDEO_VIEW, m_view->getStatus());
  EXPECT_TRUE(m_views->views.empty());
  EXPECT_EQ(IMAGES + "/close.png", player().closeImage());
  EXPECT_EQ((Journal{"play " + m_view->getVideoInfo().videoUrl + " at 0.000000", "show"}), player().journal);
  // The tracking query is the address's own query with the id added to it.
  EXPECT_EQ("src=link&id=v7", m_view->getVideoInfo().trackingQuery);
  // The screen adds further parameters to the address it plays. Only the part before their values
  // is compared.
  EXPECT_EQ(0u, m_view->getVideoInfo().videoUrl.find("https://cdn.test/v7.mp4?src=link&on="));
  player().announceStart();
  finish();
  // There is no channel page to return to, so the end of the video closes the screen at once,
  // without the queue time a close call from the page needs.
  EXPECT_EQ((Journal{"started v7 Seven src=link&id=v7", "ended v7 Seven error=0 12.500000/30.000000 firstToday=1",
                     "closed"}),
            m_journal);
  EXPECT_EQ(ChannelView::VIEW_CLOSED, m_view->getStatus());
}

TEST_F(ChannelViewTest, SharingFromThePlayerKeepsAPausedVideoPaused) {
  // Puts the share button into the player.
  m_settings->values[channel::CONFIG_KEY_SHOW_OTHER] = "1";
  for (bool pausedBefore : {true, false}) {
    SCOPED_TRACE(pausedBefore);
    openReady();
    call(openVideoCall("v1"));
    ASSERT_EQ(1u, player().buttons().size());
    EXPECT_EQ("share", player().buttons()[0].id);
    EXPECT_EQ(IMAGES + "/share_vid_player.png", player().buttons()[0].imagePath);
    EXPECT_EQ(1, static_cast<int>(player().buttons()[0].position));
    if (pausedBefore) player().pause();
    // Drops the entry made by the test's own pause, so that what follows is the screen's doing.
    player().journal.clear();
    player().announceClick("share");
    EXPECT_EQ((Journal{"sharing v1 T-v1"}), m_journal);
    // Sharing pauses a running video and remembers that it did. resumeVideoPlayer resumes that
    // pause alone, so a video the viewer had paused stays as it was.
    EXPECT_EQ((pausedBefore ? Journal{} : Journal{"pause"}), player().journal);
    m_view->resumeVideoPlayer();
    EXPECT_EQ((pausedBefore ? Journal{} : Journal{"pause", "resume"}), player().journal);
    finish();
  }
}

TEST_F(ChannelViewTest, AgeRatingsPickTheirOverlay) {
  m_settings->values[channel::CONFIG_KEY_AGE_RATING] = "1";
  struct Row {
    char const* rating;
    char const* image;
  };
  makeView();
  // Five ratings have an image of their own. Others, the empty one included, get the bare
  // "/age_rate" without an ending.
  for (Row const& row : std::vector<Row>{{"FI_S", "/age_rate_s.png"},
                                         {"FI_7", "/age_rate_7.png"},
                                         {"FI_12", "/age_rate_12.png"},
                                         {"FI_16", "/age_rate_16.png"},
                                         {"FI_18", "/age_rate_18.png"},
                                         {"FI_21", "/age_rate"},
                                         {"", "/age_rate"}}) {
    SCOPED_TRACE(row.rating);
    channel::VideoInfo video;
    video.id = "v1";
    video.videoUrl = "https://cdn.test/v1.mp4";
    video.ageRating = row.rating;
    // One screen plays all the rows without ending the video in between; each new video takes the
    // place of the last one.
    m_view->playVideo(video);
    EXPECT_EQ(row.image, m_view->getAgeRatingImage());
    ASSERT_FALSE(player().layers().empty());
    // The last layer is the one added for the video just started.
    EXPECT_EQ(IMAGES + row.image, player().layers().back().imagePath);
    EXPECT_EQ(3.0f, player().layers().back().firstNumber);
    EXPECT_EQ(3, static_cast<int>(player().layers().back().position));
  }
}

// --- the owner lets go inside a call -----------------------------------------

TEST_F(ChannelViewTest, TheOwnerMayReleaseTheScreenInsideItsCalls) {
  struct Row {
    char const* name;
    std::string releaseOn;
    std::function<void()> trigger;
    Journal heard;
  };
  // The entry named by releaseOn is the report in which the screen is let go, and `heard` is all
  // that the owner may hear from the trigger on. What would normally follow that report must
  // therefore be missing.
  std::vector<Row> const rows = {
      // Inside the web view's call: the credits.
      {"credits", "hidden", [&] { call("Velko.Platform.Channel.showCredits()"); }, {"hidden"}},
      // Inside the player's end announcement, which then reports the list's end.
      {"video end", "ended v1 T-v1 error=0 12.500000/30.000000 firstToday=1",
       [&] {
         call(openVideoCall("v1"));
         finish();
       },
       {"ended v1 T-v1 error=0 12.500000/30.000000 firstToday=1"}},
      // Inside the ready initialisation: no sound, no channel entry after it.
      {"ready", "loaded 1", [&] { call(READY); }, {"loaded 1"}},
      // Inside the dispatch of the class-wide close event.
      {"close", "closed",
       [&] {
         call("Velko.Platform.Channel.close()");
         lang::event::process(0.2f);
       },
       {"closed"}},
      {"failed load", "loaded 0", [&] { page().reportPageLoaded(false, page().loads.back()); }, {"loaded 0"}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh model for each row, so that v1 has not been watched before and its end reads
    // firstToday=1 whatever the rows before it did.
    useWatchedModel(3);
    m_model->decreaseNumOfVideosTillNextAds();
    makeView();
    load();
    // Rows that release on a load report have to stop before it. For "loaded 1" the page is shown
    // and the trigger calls ready; for "loaded 0" the page is left loading and the trigger fails
    // it.
    if (row.releaseOn.compare(0, 6, "loaded") != 0) {
      pageLoadedAndReady();
    } else if (row.releaseOn == "loaded 1") {
      page().reportPageShown(page().loads.back());
    }
    m_journal.clear();
    m_owner.then = [&](std::string const& entry) {
      // Drops the fixture's reference while the screen is still in the middle of making this
      // report.
      if (entry == row.releaseOn) m_view = nullptr;
    };
    row.trigger();
    // The hook holds a reference to this row, so it must not stay in place for the next one.
    m_owner.then = nullptr;
    EXPECT_EQ(row.heard, m_journal);
    // The close row has already run the queue in its trigger. Its release happened during that
    // pass, so the screen is still there and goes in the next one.
    EXPECT_FALSE(m_destroyed) << "kept until the frames above it returned";
    lang::event::process(0.2f);
    EXPECT_TRUE(m_destroyed);
    // A screen released outside a call journals an "audio release" for each sound, as the sound
    // test shows. One released inside a report leaves the journal as it was.
    EXPECT_EQ(row.heard, m_journal) << "no sound released, nothing reported";
  }
}

}  // namespace
