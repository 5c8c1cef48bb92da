// Web views and video players of the desktop module where it loads; the inert
// ones elsewhere.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "lang/Log.h"
#include "pf/WebViewImpl.h"
#include "pf/common/VideoPlayerImplBase.h"
#include "source/pf/Desktop.h"
#include "source/pf/PlatformDefaults.h"
#include "source/pf/linux/desktop/DesktopModule.h"

namespace pf {

namespace {

// "/a b/index.html" as "file:///a%20b/index.html"; anything with a scheme as given.
std::string localUrl(std::string const& url) {
  // An empty string and a relative path also come back unchanged; only a leading slash marks a
  // local path.
  if (url.empty() || url[0] != '/') return url;
  static char const hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The bytes are read as unsigned so that those of UTF-8 sequences, 0x80 and above, shift down to
  // an index from 0 to 15 instead of a negative one.
  for (unsigned char c : url) {
    bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a space is 0x20, so hex[2] and hex[0] give "%20". A literal '%' (0x25) is
      // escaped too and becomes "%25", so a path must not arrive already encoded.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Forwards the WebViewImpl calls to one view of the module and turns the module's C callbacks into
// listener calls. Each script run carries its own number, by which a waiting executeJavaScript
// recognises its answer among those of other runs.
class DesktopWebView : public WebViewImpl {
 public:
  DesktopWebView(vnt_desktop_module const* module, int x, int y, int width, int height) : m_module(module) {
    // The user pointer is this object; the static callbacks below cast it back, so the object must
    // stay at its address while the view exists.
    vnt_desktop_web_events const events = {this, &loaded, &link, &call, &result, &started, &committed};
    m_view = m_module->web_new(x, y, width, height, &events);
  }

  // The flag is cleared before the view is freed, so that an executeJavaScript still on the stack
  // sees that its object is gone.
  ~DesktopWebView() override {
    *m_alive = false;
    m_module->web_free(m_view);
  }

  void loadUrl(std::string const& url) override { m_module->web_load(m_view, url.c_str()); }
  void loadLocalUrl(std::string const& url) override { m_module->web_load(m_view, localUrl(url).c_str()); }
  void reload() override { m_module->web_reload(m_view); }
  void show() override { m_module->web_set_visible(m_view, 1); }
  void hide() override { m_module->web_set_visible(m_view, 0); }
  void setPosition(int x, int y) override { m_module->web_move(m_view, x, y); }
  void setSize(int width, int height) override { m_module->web_resize(m_view, width, height); }
  void disableAndroidHardwareAcceleration() override {}

  // Waits for the page's answer, running the module meanwhile, for at most
  // five seconds; Null without one. A listener called meanwhile may let the view
  // go: the wait ends there, and Null is the answer.
  util::JSON executeJavaScript(std::string const& script) override {
    // Numbers are incremented before use, so the first run is 1 and 0 stays free to mean that no
    // run is awaited.
    unsigned long const id = ++m_lastRun;
    m_waitedRun = id;
    m_waitedDone = false;
    // The state of an earlier wait is reset before web_run, so an answer that arrives during that
    // very call is kept.
    m_waitedResult.clear();
    m_module->web_run(m_view, script.c_str(), id);
    // A local copy of the token outlives the view; m_alive itself could not be read once the
    // destructor has run.
    std::shared_ptr<bool> const alive = m_alive;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_waitedDone && std::chrono::steady_clock::now() < deadline) {
      m_module->iterate();
      // This test has to follow iterate() directly: the loop condition and the lines after it read
      // members, which no longer exist if a callback destroyed the view.
      if (!*alive) return util::JSON();
    }
    // After a timeout, an answer that still comes in finds no matching number and is dropped by
    // result().
    m_waitedRun = 0;
    util::JSON value;
    if (!m_waitedDone || m_waitedResult.empty()) return value;
    // Any JSON value, read as the one element of an array.
    try {
      // An answer of 42 is parsed as "[42]" and get(0) returns 42; a bare number or string is thus
      // read the same way as an object.
      value.parse("[" + m_waitedResult + "]");
    } catch (std::exception const& e) {
      LANG_LOG("WebView", lang::log::PRIORITY_WARNING, "Unreadable script result: %s", e.what());
      return util::JSON();
    }
    return value.get(0);
  }

  void asyncExecuteJavaScript(std::string const& script) override {
    // The run takes a fresh number that is not stored in m_waitedRun, so result() ignores its
    // answer, even while executeJavaScript is waiting for another one.
    m_module->web_run(m_view, script.c_str(), ++m_lastRun);
  }

 private:
  static void loaded(void* user, int ok, char const* url) {
    DesktopWebView* const self = static_cast<DesktopWebView*>(user);
    desktop::shield([&] {
      if (self->m_listener) self->m_listener->onWebViewPageLoaded(ok != 0, url);
    });
  }

  static int link(void* user, char const* url) {
    DesktopWebView* const self = static_cast<DesktopWebView*>(user);
    int keep = 1;  // a listener that fails keeps the page where it is
    // Without a listener the answer is 0 and the link is followed.
    desktop::shield([&] { keep = self->m_listener ? self->m_listener->onWebViewLinkClicked(url) : 0; });
    return keep;
  }

  static void call(void* user, char const* text) {
    DesktopWebView* const self = static_cast<DesktopWebView*>(user);
    desktop::shield([&] {
      if (self->m_listener) self->m_listener->onWebViewCallFromJavaScript(text);
    });
  }

  static void started(void* user, char const* url) {
    DesktopWebView* const self = static_cast<DesktopWebView*>(user);
    desktop::shield([&] {
      if (self->m_listener) self->m_listener->onWebViewLoadStarted(url);
    });
  }

  static void committed(void* user, char const* url) {
    DesktopWebView* const self = static_cast<DesktopWebView*>(user);
    desktop::shield([&] {
      if (self->m_listener) self->m_listener->onWebViewPageCommitted(url);
    });
  }

  static void result(void* user, unsigned long id, char const* json) {
    DesktopWebView* const self = static_cast<DesktopWebView*>(user);
    // Only the awaited run may finish the wait; answers to asynchronous or timed-out runs end
    // here.
    if (id != self->m_waitedRun) return;
    self->m_waitedDone = true;
    // A null answer still ends the wait but leaves the text empty, which executeJavaScript returns
    // as Null.
    if (json) self->m_waitedResult = json;
  }

  vnt_desktop_module const* const m_module;
  void* m_view;
  unsigned long m_lastRun = 0;
  unsigned long m_waitedRun = 0;  // the run executeJavaScript waits for, or 0
  bool m_waitedDone = false;
  std::string m_waitedResult;
  std::shared_ptr<bool> const m_alive = std::make_shared<bool>(true);  // cleared by the destructor
};

class DesktopWebViewPlatform : public WebViewPlatform {
 public:
  bool isSupported() const override { return desktop::mayLoad(); }
  lang::Ptr<WebViewImpl> createWebView(int x, int y, int width, int height, bool flag) override {
    vnt_desktop_module const* const module = desktop::module();
    // mayLoad() does not promise a module, so creation checks again and falls back to the inert
    // view; callers get an object either way.
    if (!module) return inertWebViewPlatform().createWebView(x, y, width, height, flag);
    return new DesktopWebView(module, x, y, width, height);
  }
};

// GStreamer's playbin in a window with a close button; the portable base turns
// the module's events into listener callbacks and walks the playlist.
class DesktopVideoPlayer : public VideoPlayerImplBase {
 public:
  DesktopVideoPlayer(vnt_desktop_module const* module, VideoPlayer* owner)
      : VideoPlayerImplBase(owner), m_module(module) {
    vnt_desktop_video_events const events = {this, &started, &position, &ended};
    m_player = m_module->video_new(&events);
  }

  ~DesktopVideoPlayer() override { m_module->video_free(m_player); }

  bool play(std::string const& url, bool userControlEnabled, float startPositionSeconds) override {
    // The token is fetched before the announcement because the listener called there may destroy
    // this player, after which neither m_module nor m_player may be touched.
    std::shared_ptr<bool> const alive = lifeToken();
    announceVideoPreparing(url);
    if (!*alive) return false;  // a listener let the player go
    m_module->video_set_visible(m_player, 1);
    // Local paths are turned into file URLs here, while the listeners were given the URL as the
    // caller wrote it. A zero from the module is reported as false.
    return m_module->video_play(m_player, localUrl(url).c_str(), userControlEnabled ? 1 : 0,
                                static_cast<double>(startPositionSeconds)) != 0;
  }
  void show() override { m_module->video_set_visible(m_player, 1); }
  void hide() override { m_module->video_set_visible(m_player, 0); }
  void close() override { m_module->video_stop(m_player); }
  void pause() override { m_module->video_set_paused(m_player, 1); }
  void resume() override { m_module->video_set_paused(m_player, 0); }
  bool isPaused() const override { return m_module->video_paused(m_player) != 0; }

 private:
  static void started(void* user) {
    desktop::shield([user] { static_cast<DesktopVideoPlayer*>(user)->announceVideoStarted(); });
  }

  static void position(void* user, double seconds) {
    desktop::shield(
        [user, seconds] { static_cast<DesktopVideoPlayer*>(user)->announcePlay(static_cast<float>(seconds)); });
  }

  static void ended(void* user, int reason, double played, double total) {
    DesktopVideoPlayer* const self = static_cast<DesktopVideoPlayer*>(user);
    desktop::shield([&] {
      // Reason 1 stops playback and counts as a cancellation. Other numbers are cast directly to
      // PlaybackEndReason, so the module's numbering and that enum have to stay in step.
      if (reason == 1) {
        // Stopping comes before the announcement, since a listener may let the player go and self
        // must not be used after that.
        self->close();
        self->announceVideoCancelled();
        return;
      }
      self->announceVideoEnded(static_cast<VideoPlayerListener::PlaybackEndReason>(reason),
                               static_cast<float>(played), static_cast<float>(total));
    });
  }

  vnt_desktop_module const* const m_module;
  void* m_player;
};

class DesktopVideoPlayerPlatform : public VideoPlayerPlatform {
 public:
  bool isSupported() const override { return desktop::mayLoad(); }
  lang::Ptr<VideoPlayerImplBase> createVideoPlayer(VideoPlayer* owner, bool flag) override {
    vnt_desktop_module const* const module = desktop::module();
    if (!module) return inertVideoPlayerPlatform().createVideoPlayer(owner, flag);
    return new DesktopVideoPlayer(module, owner);
  }
};

}  // namespace

WebViewPlatform& defaultWebViewPlatform() {
  // The one instance is created on the first call and shared by later callers; a function-local
  // static is initialised once even if threads race to it.
  static DesktopWebViewPlatform platform;
  return platform;
}

VideoPlayerPlatform& defaultVideoPlayerPlatform() {
  static DesktopVideoPlayerPlatform platform;
  return platform;
}

}  // namespace pf
