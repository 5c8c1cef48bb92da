// Arbitrary sequences of page calls, player events, ad notices, owner calls and
// queue time for one channel screen over the scripted platform views, from
// whatever status the sequence has reached. The owner checks that it hears only
// what the screen may report, and the screen may be let go inside any report.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ScriptedConfiguration.h"
#include "channel/ChannelAdsManager.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelRequests.h"
#include "channel/ChannelView.h"
#include "lang/EventQueue.h"
#include "lang/Ptr.h"
#include "support/ScriptedVideoPlayer.h"
#include "support/ScriptedWebView.h"
#include "util/JSON.h"
#include "vnt/IdentityBase.h"

namespace {

using channel::ChannelView;

// Evaluated whatever NDEBUG says, unlike assert. A false condition aborts the process, which
// libFuzzer records as a crash along with the input that led to it.
#define CHECK(condition) \
  if (!(condition)) std::abort()

// Tokens without an exchange.
class FixedIdentity : public vnt::IdentityBase {
 public:
  void login() override {}
  std::string getAccessToken(AccessTokenRetrievalMode) override { return "fuzz-token"; }
  std::string getServerUrl() const override { return "https://cloud.test/"; }
  std::string getDistributionChannel() const override { return std::string(); }
  std::string getClientId() const override { return "fuzz"; }
};

// The answer is a reference to the screen's showAnswer, so step 9 also changes what a manager
// already made will say. Nothing here tells the listener that an ad has gone; that notice comes
// from step 6.
class Ads : public channel::ChannelAdsManager {
 public:
  Ads(channel::ChannelAdsManagerListener* listener, bool const& answer)
      : ChannelAdsManager(nullptr, listener), m_answer(answer) {}
  bool show(std::string const&) override { return m_answer; }

 private:
  bool const& m_answer;
};

class Screen : public ChannelView {
 public:
  using ChannelView::ChannelView;
  bool showAnswer = true;

 protected:
  lang::Ptr<channel::ChannelAdsManager> createAdsManager(vnt::Identity*) override {
    return lang::Ptr<channel::ChannelAdsManager>(new Ads(this, showAnswer));
  }
};

// Checks each report against what the current step may cause.
class Owner : public channel::ChannelViewListener {
 public:
  // No step is demanded here, because a load can end in a page call (ready), in a page load notice
  // or in queue time (the timeout). The closed report is open for a like reason: a close call is
  // carried out later by the queue, and a deep-linked video's end may close the screen in a player
  // step.
  void onChannelViewLoaded(bool) override { after(); }
  void onChannelViewHidden() override {
    CHECK(step == PAGE_CALL);
    after();
  }
  void onChannelViewClosed() override { after(); }
  void onChannelViewDataUpdated(util::JSON const&) override {
    CHECK(step == PAGE_CALL);
    after();
  }
  void onVideoStarted(std::string const& id, std::string const&, std::string const&) override {
    // Step 4 may play a video with an empty id, so this also demands that no start is reported for
    // such a video.
    CHECK(!id.empty());
    CHECK(step == PLAYER);
    after();
  }
  void onVideoEnded(std::string const& id, std::string const&, bool, float, float, bool) override {
    CHECK(!id.empty());
    CHECK(step == PLAYER);
    after();
  }
  void onQuartileCuePointReached(std::string const&, std::string const&) override {
    CHECK(step == PLAYER);
    after();
  }
  void onAllVideosWatched() override {
    CHECK(step == PAGE_CALL);
    after();
  }
  void onAllEpisodesWatched() override {
    CHECK(step == PAGE_CALL);
    after();
  }
  void onLogEvent(std::string const& name, std::map<std::string, std::string> const&) override {
    CHECK(!name.empty());
    CHECK(step == PAGE_CALL);
    after();
  }
  void onSharing(channel::VideoInfo const&) override {
    CHECK(step == PAGE_CALL || step == PLAYER);
    after();
  }

  enum Step { OTHER, PAGE_CALL, PLAYER };
  // Set before the call it describes, since the reports arrive inside that call. The loop puts it
  // back to OTHER for each step, so a report made in queue time cannot pass as the result of an
  // earlier page call.
  Step step = OTHER;
  bool releaseNext = false;
  lang::Ptr<ChannelView>* held = nullptr;

 private:
  void after() {
    // Works once per step 10. The flag is cleared before the reference is dropped, so a report
    // caused by the release could not release again. Dropping it here leaves frames of the screen
    // still running above this call, which the screen has to survive.
    if (releaseNext && held) {
      releaseNext = false;
      *held = nullptr;
    }
  }
};

// Step 0 picks from this table with `% 13`, so its length and that divisor have to change
// together.
std::string const NAMES[] = {
    "Velko.Platform.Channel.ready",          "Velko.Platform.Channel.playSound",
    "Velko.Platform.Channel.setViewData",    "Velko.Platform.Channel.openVideo",
    "Velko.Platform.Channel.logEvent",       "Velko.Platform.Channel.v2.logDebug",
    "Velko.Platform.Channel.close",          "Velko.Platform.Channel.allVideosWatched",
    "Velko.Platform.Channel.allEpisodesWatched", "Velko.Platform.Channel.v2.setCurrentChannel",
    "Velko.Platform.Channel.v2.openVideo",   "Velko.Platform.Channel.v2.share",
    "Velko.Platform.Channel.showCredits",
};

class Input {
 public:
  Input(uint8_t const* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  // Past the end this gives 0 and does not move, so a step cut short by the end of the input still
  // gets values and needs no checks of its own.
  uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::string text() {
    // The first byte gives the length, 0 to 63. The bytes 66, 'a', 'b', 'c' give 66 % 64 = 2, so
    // the text is "ab" and 'c' is left for the next read.
    size_t const length = byte() % 64;
    std::string out;
    while (out.size() < length && !empty()) out += static_cast<char>(byte());
    return out;
  }

 private:
  uint8_t const* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A record that parses, which arbitrary text would seldom produce. Its length brings in the
// quartile cue points and its ad at 30 s can be reached by a position step, which goes up to 255
// s.
std::string const VIDEO =
    R"({"id":"v1","contentUrl":"https://cdn.test/v1.mp4?a=b","title":"One","category":"channels/news",)"
    R"("length":100000,"cuePoints":[{"name":"m","type":"ad","milliseconds":30000}]})";

}  // namespace

// Identity, settings and config are built once and shared by all inputs, and no step changes them.
// Model, requests, owner, platform doubles and screen are made afresh, so an input gives the same
// run whatever ran before it.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static lang::Ptr<FixedIdentity> const identity(new FixedIdentity);
  static std::shared_ptr<ScriptedConfiguration> const settings = [] {
    auto configuration = std::make_shared<ScriptedConfiguration>();
    configuration->values[channel::CONFIG_KEY_FRONT_URL] = "https://front.test/channelfront";
    configuration->values[channel::CONFIG_KEY_SHOW_OTHER] = "1";
    configuration->values[channel::CONFIG_KEY_AGE_RATING] = "1";
    return configuration;
  }();
  static std::shared_ptr<channel::ChannelConfig> const config = [] {
    auto made = std::make_shared<channel::ChannelConfig>(std::shared_ptr<vnt::Configuration>(settings));
    channel::ChannelConfig::Params params;
    params.loadingTimeout = channel::DEFAULT_TIMEOUT;
    params.imagesPath = "images";
    made->setParameters(params);
    return made;
  }();

  Input input(data, size);
  testsupport::ScriptedWebViews views;
  testsupport::ScriptedVideoPlayers players;
  // A saved watched video lets the screen make its ads manager as soon as the channel page is
  // entered; without one it has to come from a video played in the sequence. The ratio, 0 to 3, is
  // set before the count to the next ad is started from it.
  lang::Ptr<channel::ChannelModel> const model(
      new channel::ChannelModel(input.byte() & 1 ? R"({"watchedVideos":{"old":{"ts":1}}})" : ""));
  model->setVideoAdsRatio(input.byte() % 4);
  model->initNumOfVideosTillNextAds();
  lang::Ptr<channel::ChannelRequests> requests(new channel::ChannelRequests(config, identity));
  Owner owner;
  lang::Ptr<ChannelView> view(new Screen(&owner, nullptr, config.get(), model, requests, nullptr, false, "client",
                                         "", channel::DEFAULT_CHANNEL_GROUP_ID));
  owner.held = &view;
  Screen* const screen = static_cast<Screen*>(view.ptr());
  // The platform objects die with the screen: nothing is announced afterwards.
  auto alive = [&] { return view != nullptr; };

  // One check per step is enough, because a step makes at most one call that can lead to a report,
  // and touches neither `view` nor `screen` after it.
  while (!input.empty() && alive()) {
    uint8_t const op = input.byte();
    owner.step = Owner::OTHER;
    switch (op % 13) {
      case 0: {  // a page call: a known name and an arbitrary rest, or arbitrary text
        uint8_t const pick = input.byte();
        std::string text = input.text();
        // Picks below 200 wrap the text in a known call: 14 with the text "x" gives 14 % 13 = 1,
        // so "Velko.Platform.Channel.playSound(x)". Higher picks send the text bare.
        if (pick < 200) text = NAMES[pick % 13] + "(" + text + ")";
        owner.step = Owner::PAGE_CALL;
        view->onWebViewCallFromJavaScript(text);
        break;
      }
      case 1:
        owner.step = Owner::PAGE_CALL;
        view->onWebViewCallFromJavaScript("Velko.Platform.Channel.v2.openVideo(" + VIDEO + ")");
        break;
      case 2:
        view->loadChannelView(input.text(), input.byte() & 1 ? "news" : "", channel::DEFAULT_CHANNEL_GROUP_ID,
                              input.byte() & 1);
        break;
      case 3:
        view->onWebViewPageLoaded(input.byte() & 1, input.text());
        break;
      case 4: {
        channel::VideoInfo video;
        video.id = input.byte() & 1 ? "deep" : "";
        video.videoUrl = input.text();
        video.length = input.byte() * 1000;
        view->playVideo(video);
        break;
      }
      case 5: {  // the player
        if (players.players.empty()) break;
        testsupport::ScriptedVideoPlayer& player = players.last();
        owner.step = Owner::PLAYER;
        uint8_t const what = input.byte();
        switch (what % 6) {
          case 0: player.announceStart(); break;
          case 1: player.announcePosition(static_cast<float>(input.byte())); break;
          case 2:
            player.announceEnd(static_cast<pf::VideoPlayerListener::PlaybackEndReason>(input.byte() % 8), 1.0f, 2.0f);
            break;
          case 3: player.announceCancel(); break;
          case 4: player.announceClick(input.byte() & 1 ? "share" : "other"); break;
          default: player.pause(); break;
        }
        break;
      }
      case 6: {
        uint8_t const which = input.byte() % 3;
        view->onAdsHidden(which == 0 ? "ChannelInterstitial" : which == 1 ? "ChannelMidroll" : "ChannelGamingPreroll");
        break;
      }
      case 7:
        // Quarters of a second up to 63.75, so one step can pass both the delayed close and the
        // loading timeout.
        lang::event::process(static_cast<float>(input.byte()) / 4.0f);
        break;
      case 8:
        switch (input.byte() % 7) {
          case 0: view->navigateBack(); break;
          case 1: view->reloadChannelView(); break;
          case 2: view->showChannelView(); break;
          case 3: view->resumeVideoPlayer(); break;
          case 4: view->activate(input.byte() & 1); break;
          case 5: view->showBackButton(); break;
          default: view->onWebViewLinkClicked(input.text()); break;
        }
        break;
      case 9:
        screen->showAnswer = !screen->showAnswer;
        break;
      case 10:
        owner.releaseNext = true;
        break;
      case 11:
        view->upadteAdsTargetingChannel(input.text());
        break;
      default: {
        // The longest names, LOADING_VIEW and CHANNEL_VIEW, have 12 characters.
        CHECK(ChannelView::statusName(view->getStatus()).size() <= 12);
        break;
      }
    }
  }
  view = nullptr;
  requests = nullptr;
  // Everything queued goes: screens let go in a report, delayed closes, timeouts;
  // and no front-address worker outlives the input (nor the program's globals).
  for (int i = 0; i < 3; ++i) lang::event::process(1000.0f);
  // Real time bounds the wait, since the workers run on threads of their own. Passing 0 runs what
  // they have queued without moving queue time.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (channel::ChannelRequests::liveWork() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    lang::event::process(0.0f);
  }
  CHECK(channel::ChannelRequests::liveWork() == 0);
  return 0;
}
