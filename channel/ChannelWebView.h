#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "channel/VideoInfo.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "pf/VideoPlayer.h"
#include "pf/WebView.h"

namespace util {
class JSON;
}

namespace channel {

class ChannelConfig;
class ChannelModel;
class ChannelWebViewListener;

// The bridge to the channel page: owns the platform web view, passes its events on
// to the listener (none: dropped), runs every "Velko.Front.Channel.API." call in
// the page, and reads the payloads of the page's "Velko.Platform.Channel." calls.
//
// The bridge serves only the channel's own page. The channel's origin (scheme,
// host and port) is the one on which the load that loadUrl asked for committed,
// after the server's redirects; a load the page starts by itself does not set
// it. The page's origin is that of the document the top frame last committed: a
// load that fails or never commits leaves it as it was. The top frame's calls
// (the only ones the web view passes on) reach the listener, and every call into
// the page is sent, only while the two origins are the same; the others are
// dropped with a log record. A call sent runs only where the page's
// location.origin is still the channel's, checked by the call's own script: a
// document that commits meanwhile receives nothing unless it is the channel's.
//
// Host's thread (events as the platform web view delivers them); no lock. The
// payload readers use no state and may run anywhere.
class ChannelWebView : public lang::Object, public pf::WebViewListener {
 public:
  // `listener` is not owned; it may be null and must outlive this object.
  ChannelWebView(int x, int y, int width, int height, ChannelWebViewListener* listener);
  // Detaches from the web view first: no event arrives afterwards.
  ~ChannelWebView() override;

  virtual void loadUrl(std::string const& url);
  virtual void show();
  virtual void hide();

  void onWebViewPageLoaded(bool ok, std::string const& url, pf::WebView& view) override;
  int onWebViewLinkClicked(std::string const& url, pf::WebView& view) override;
  void onWebViewCallFromJavaScript(std::string const& callText, pf::WebView& view) override;
  void onWebViewLoadStarted(std::string const& url, pf::WebView& view) override;
  void onWebViewPageCommitted(std::string const& url, pf::WebView& view) override;

  // Calls into the page. onInitialized sends the start-up record (its log record
  // masks the token).
  virtual void onInitialized(ChannelConfig* config, ChannelModel const* model, std::string const& lastOpenedTimestamp,
                             std::string const& accessToken, std::string const& clientId);
  virtual void onVideoWatched(std::string const& videoId, bool completed);
  virtual void onVideoPlayerError(pf::VideoPlayerListener::PlaybackEndReason reason);
  virtual void onAccessTokenUpdated(std::string const& accessToken);
  virtual void onActivated(bool active);
  virtual void openChannel(std::string const& channelId, std::string const& groupId);
  virtual void openDefaultView(std::string const& groupId);
  virtual void onBackKeyUp();
  virtual void showChannel();
  virtual void dimChannel();
  virtual void reloadData();
  virtual void showBackButton();

  // Payload readers of the page's calls: each takes the whole call text.
  static std::string onPlaySound(std::string const& callText);
  // Fills `name` and the string members of "params"; text that is not JSON
  // changes nothing.
  static void onLogEvent(std::string const& callText, std::string& name, std::map<std::string, std::string>& params);
  static std::string onLogDebug(std::string const& callText);
  static std::string onSetCurrentChannel(std::string const& callText);
  // The part after the last "/" (all of it without one).
  static std::string channelName(std::string const& path);
  // A default record (not shareable, no id) for a payload that cannot be read.
  static VideoInfo onOpenVideo(std::string const& callText);
  static VideoInfo onShare(std::string const& callText);
  // The page's video schema. Throws util::JSON::BadType for mistyped members.
  static VideoInfo videoInfoFromJSON(util::JSON const& video);

 private:
  // Sends `text`, guarded by the channel's origin, while the page is ours.
  void run(std::string const& text);
  bool pageIsOurs() const;

  lang::Ptr<pf::WebView> m_webView;
  ChannelWebViewListener* const m_listener;
  std::string m_requestedOrigin;  // of the URL last given to loadUrl, until a load of that origin commits
  bool m_ownLoad = false;         // the load under way is the one loadUrl asked for
  std::string m_channelOrigin;    // where the load loadUrl asked for committed; empty until then
  std::string m_pageOrigin;       // of the top frame's last committed document; empty before one
};

}  // namespace channel
