/*
 * Lets a test see what the ad views ask of the platform and answer in its place. ViewDoubles
 * installs factories that build the doubles, and each double enters itself in a static list when
 * built and leaves it when destroyed, which is how a test finds it. Requests from a view end up as
 * text in the double's `calls`. Nothing comes back by itself: the test calls methods such as
 * pageLoaded() or ended(), which pass the event to the listener the view has set.
 * RecordingViewListener catches the signals that leave a view at the other end.
 */
#pragma once

// Stand-ins for the platform's ad web view and video player that record what the
// views ask of them and let a test play the platform's part, and a recording view
// listener. Installed for the life of a ViewDoubles object (host's thread).

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ads/VideoPlayerImpl.h"
#include "ads/View.h"
#include "ads/WebViewImpl.h"

namespace adstest {

// Requests are kept in order, so a test can look at the latest with calls.back() or search the
// whole history with called().
class RecordingWebView : public vnt::ads::WebView::Impl {
 public:
  explicit RecordingWebView(vnt::ads::WebView& owner);
  ~RecordingWebView() override;

  void setGeometry(int x, int y, int width, int height) override {
    calls.push_back("geometry " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                    std::to_string(height));
  }
  void setScale(float scale) override {
    // A stream writes a scale of 2 as "2" and 1.5 as "1.5", where std::to_string would give
    // "2.000000" and "1.500000".
    std::ostringstream text;
    text << "scale " << scale;
    calls.push_back(text.str());
  }
  void setUIProperties(std::string const& json) override { calls.push_back("ui " + json); }
  void setRichMediaStandard(std::string const& standard) override { calls.push_back("standard " + standard); }
  void load(std::string const& url) override { calls.push_back("load " + url); }
  void loadHTML(std::string const& html) override {
    // The markup goes to `page` and not into the line, so a test can match the call without
    // knowing the HTML.
    calls.push_back("loadHTML");
    page = html;
  }
  void reload() override { calls.push_back("reload"); }
  void show() override { calls.push_back("show"); }
  // This just notes the request. The listener hears that the hide is over when the test calls
  // hidden(), so a test can let time pass in between.
  void hide(bool animated) override { calls.push_back(animated ? "hide animated" : "hide"); }
  void setListener(vnt::ads::WebView::Listener* l) override { listener = l; }
  // Scripts leave no trace in `calls`, so they don't disturb a check of calls.back().
  void asyncExecuteJavaScript(std::string const&) override {}

  // The platform's part.
  void pageLoaded(bool success) { listener->onWebViewPageLoaded(owner, success); }
  void linkClicked(std::string const& url) { listener->onWebViewLinkClicked(owner, url); }
  void trackEvent(std::string const& kind, std::string const& id) { listener->onVelkoTrackEvent(owner, kind, id); }
  void expanded() { listener->onWebViewExpanded(owner); }
  void collapsed() { listener->onWebViewCollapsed(owner); }
  void hidden() { listener->onWebViewHidden(owner); }

  // Compares whole lines, so "hide" doesn't match "hide animated". A call stays found however many
  // others follow it.
  bool called(std::string const& call) const { return std::count(calls.begin(), calls.end(), call) > 0; }

  vnt::ads::WebView& owner;
  // Null until setListener(). The methods that play the platform's part use it directly, so the
  // view must have set it first.
  vnt::ads::WebView::Listener* listener = nullptr;
  std::vector<std::string> calls;
  std::string page;  // of the last loadHTML
};

// parseVast reads one entry per line, "Name value" (any thread).
class ScriptedPlayer : public vnt::ads::VideoPlayer::Impl {
 public:
  explicit ScriptedPlayer(vnt::ads::VideoPlayer& owner);
  ~ScriptedPlayer() override;

  void setListener(vnt::ads::VideoPlayer::Listener* l) override { listener = l; }
  void load(std::string const& url) override { calls.push_back("load " + url); }
  void loadEndCard(std::string const& html, std::string const& standard) override {
    calls.push_back("endCard " + standard);
    endCard = html;
  }
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void setUIMode(vnt::ads::VideoPlayer::UIMode mode, std::string const& json) override {
    // The mode appears as its enum number, so reordering the UIMode values changes the expected
    // text.
    calls.push_back("mode " + std::to_string(static_cast<int>(mode)) + " " + json);
  }
  std::multimap<std::string, std::string> parseVast(std::string const& vast) const override {
    // A multimap, so a name on several lines keeps all its values, in the order of the lines. The
    // work is done on locals alone, which is what lets other threads call it.
    std::multimap<std::string, std::string> entries;
    std::istringstream lines(vast);
    std::string line;
    while (std::getline(lines, line)) {
      size_t const space = line.find(' ');
      // Splits at the first space, so "Title My Clip" gives "Title" and "My Clip". A line without
      // a space is skipped.
      if (space != std::string::npos) entries.emplace(line.substr(0, space), line.substr(space + 1));
    }
    return entries;
  }

  // The platform's part.
  void ended(bool failed, float percent) { listener->onVideoEnded(owner, failed, percent); }
  void trackEvent(std::string const& event) { listener->onVideoTrackEvent(owner, event); }
  void control(std::string const& name, float percent) { listener->onCustomControlClicked(owner, name, percent); }
  void endCardReady(bool success) { listener->onEndCardReady(owner, success); }
  void endCardClick(std::string const& url) { listener->onEndCardClick(owner, url); }
  void endCardTrack(std::string const& kind, std::string const& id) { listener->onEndCardTrackEvent(owner, kind, id); }

  vnt::ads::VideoPlayer& owner;
  vnt::ads::VideoPlayer::Listener* listener = nullptr;
  std::vector<std::string> calls;
  std::string endCard;
};

// While it lives, new web views and players are the doubles above; `webViews` and
// `players` list those alive, oldest first.
class ViewDoubles {
 public:
  ViewDoubles() {
    vnt::ads::detail::setWebViewImplFactory([](vnt::ads::WebView& owner) { return new RecordingWebView(owner); });
    vnt::ads::detail::setVideoPlayerImplFactory([](vnt::ads::VideoPlayer& owner) { return new ScriptedPlayer(owner); });
  }
  ~ViewDoubles() {
    // Null takes the doubles' factories out again. With two ViewDoubles alive, the first one
    // destroyed would do so for both.
    vnt::ads::detail::setWebViewImplFactory(nullptr);
    vnt::ads::detail::setVideoPlayerImplFactory(nullptr);
  }
  // A copy's destructor would clear the factories while the first object still needs them.
  ViewDoubles(ViewDoubles const&) = delete;
  ViewDoubles& operator=(ViewDoubles const&) = delete;

  // The newest double still alive, which may be an older one once a later one is destroyed. Null
  // when there is none.
  static RecordingWebView* lastWebView() { return webViews().empty() ? nullptr : webViews().back(); }
  static ScriptedPlayer* lastPlayer() { return players().empty() ? nullptr : players().back(); }

  static std::vector<RecordingWebView*>& webViews() {
    // A static inside an inline function gives one list to all the test sources that include this
    // header. The pointers don't own the doubles, and nothing locks the list, so doubles must come
    // and go on one thread.
    static std::vector<RecordingWebView*> s_webViews;
    return s_webViews;
  }
  static std::vector<ScriptedPlayer*>& players() {
    static std::vector<ScriptedPlayer*> s_players;
    return s_players;
  }
};

// Defined down here because it needs ViewDoubles complete, while ViewDoubles in turn needs the
// doubles' classes to create them.
inline RecordingWebView::RecordingWebView(vnt::ads::WebView& owner) : owner(owner) {
  ViewDoubles::webViews().push_back(this);
}
inline RecordingWebView::~RecordingWebView() {
  auto& all = ViewDoubles::webViews();
  // remove keeps the order of the rest: taking B out of A, B, C leaves A, C, still oldest first.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}
inline ScriptedPlayer::ScriptedPlayer(vnt::ads::VideoPlayer& owner) : owner(owner) {
  ViewDoubles::players().push_back(this);
}
inline ScriptedPlayer::~ScriptedPlayer() {
  // Without this a destroyed player would stay in the list, and lastPlayer() could return a
  // dangling pointer.
  auto& all = ViewDoubles::players();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Every signal of the views, as one line each: "state READY", "size 640x100",
// "click <id>", "clickVideo 50 <id>", "impression <id>", "impressionVideo 96 <id>",
// "track <url>", "open <url>".
class RecordingViewListener : public vnt::ads::ViewListener {
 public:
  void stateChanged(vnt::ads::View*, vnt::Ads::State state) override { signals.push_back("state " + name(state)); }
  void sizeChanged(vnt::ads::View*, int width, int height) override {
    signals.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  void linkClicked(vnt::ads::View*, std::string const& id) override { signals.push_back("click " + id); }
  void linkClickedVideo(vnt::ads::View*, int percent, std::string const& id) override {
    signals.push_back("clickVideo " + std::to_string(percent) + " " + id);
  }
  void adDisplayed(vnt::ads::View*, std::string const& id) override { signals.push_back("impression " + id); }
  void videoAdDisplayed(vnt::ads::View*, int percent, std::string const& id) override {
    signals.push_back("impressionVideo " + std::to_string(percent) + " " + id);
  }
  void track3rdParty(vnt::ads::View*, std::string const& url) override { signals.push_back("track " + url); }
  // The flag is dropped, so a test can't tell from the line which value was passed.
  void openUrlRequested(vnt::ads::View*, std::string const& url, bool) override { signals.push_back("open " + url); }

  // Static, so that the manager fixture can use the same words for the states the game hears.
  static std::string name(vnt::Ads::State state) {
    switch (state) {
      case vnt::Ads::HIDDEN: return "HIDDEN";
      case vnt::Ads::SHOWN: return "SHOWN";
      case vnt::Ads::EXPANDED: return "EXPANDED";
      case vnt::Ads::READY: return "READY";
      case vnt::Ads::FAILED: return "FAILED";
    }
    // Reached by a value outside the cases above.
    return "?";
  }
  // The signals so far, then forgets them.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    // The swap leaves `signals` empty, so the next take() returns just what came after this one.
    out.swap(signals);
    return out;
  }

  std::vector<std::string> signals;
};

}  // namespace adstest
