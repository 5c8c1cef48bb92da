/*
 * Carries calls between the native channel screen and the page shown in its web view. Outgoing
 * methods build a JavaScript call as text and hand it to run; incoming calls go to the listener as
 * raw text, which the methods taking callText turn into values. Both directions work only while
 * the displayed page has the channel's origin. That origin is settled in steps: loadUrl notes the
 * requested origin, a load start on it marks the load, and the next commit fixes the channel's
 * origin. Calls made before then are dropped, not queued.
 */
#include "channel/ChannelWebView.h"

#include <exception>

#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelUtils.h"
#include "channel/ChannelWebViewListener.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "util/JSON.h"

namespace channel {

namespace {

// Ends in a dot, so callers append the rest of the path and the opening parenthesis directly.
std::string const FRONT_API = "Velko.Front.Channel.API.";

// Scheme, host and port of a URL, lower-cased, the port made explicit for http
// and https; empty for a URL without a host.
std::string originOf(std::string const& url) {
  size_t const schemeEnd = url.find("://");
  // Without a scheme the result is empty, which pageIsOurs can never match.
  if (schemeEnd == std::string::npos || schemeEnd == 0) return std::string();
  std::string const scheme = lang::string::tolower(url.substr(0, schemeEnd));
  size_t const authorityStart = schemeEnd + 3;
  // The authority is cut out first because a path or query may itself contain '@' or ':', which
  // the searches below would mistake for user info or a port.
  size_t const authorityEnd = url.find_first_of("/?#", authorityStart);
  std::string authority = url.substr(
      authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
  // The last '@' ends the user info. Left in place, that part would count as the host, and the
  // same site would compare as a different origin.
  size_t const at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host, port;
  // Colons inside an IPv6 literal are not port separators. In "[::1]" the last colon (2) comes
  // before the bracket (4), so all of it is host; in "[::1]:8080" the colon (5) follows the
  // bracket and the port is 8080.
  size_t const portColon = authority.rfind(':');
  size_t const bracket = authority.rfind(']');
  if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  } else {
    host = authority;
  }
  if (host.empty()) return std::string();
  // Also reached for "host:" with nothing after the colon. Any scheme but http and https keeps an
  // empty port, so its origin ends in a colon.
  if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  return scheme + "://" + lang::string::tolower(host) + ":" + port;
}

// An origin of originOf as a page's location.origin writes it: without the
// default port of its scheme, nor the colon of an empty port.
std::string serializedOrigin(std::string const& origin) {
  // The size test comes first because the subtraction is unsigned and would wrap for an origin
  // shorter than the tail.
  auto endsWith = [&origin](std::string const& tail) {
    return origin.size() >= tail.size() && origin.compare(origin.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The scheme has to match as well: 443 is dropped after https, but on http it is not the default
  // and location.origin keeps it.
  if (origin.compare(0, 8, "https://") == 0 && endsWith(":443")) return origin.substr(0, origin.size() - 4);
  if (origin.compare(0, 7, "http://") == 0 && endsWith(":80")) return origin.substr(0, origin.size() - 3);
  if (endsWith(":")) return origin.substr(0, origin.size() - 1);
  return origin;
}

// The body of a JavaScript string literal holding `value`, escaped as the JSON
// writer escapes strings.
std::string quoted(std::string const& value) {
  // The JSON text of a string includes its surrounding quotes. They are cut off here because
  // callers write their own around the result.
  std::string const literal = util::JSON(value).toString(false);
  return literal.substr(1, literal.size() - 2);
}

// One asterisk per character (UTF-8 sequence) of a secret.
std::string masked(std::string const& secret) {
  std::string stars;
  // Continuation bytes have the form 10xxxxxx and are skipped. A character stored as C3 A9 gives
  // one asterisk: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not.
  for (unsigned char c : secret)
    if ((c & 0xC0) != 0x80) stars += '*';
  return stars;
}

}  // namespace

ChannelWebView::ChannelWebView(int x, int y, int width, int height, ChannelWebViewListener* listener)
    : m_webView(new pf::WebView(x, y, width, height, false)), m_listener(listener) {
  m_webView->setListener(this);
  m_webView->disableAndroidHardwareAcceleration();
}

ChannelWebView::~ChannelWebView() {
  // Detached before the view is let go, so that it cannot call back into an object that is being
  // destroyed.
  m_webView->setListener(nullptr);
  m_webView = nullptr;
}

// Clearing m_channelOrigin closes both directions at once, although the previous document may
// still be showing. The state is set before the view is told to load, so a load start reported
// from inside that call already meets the new request.
void ChannelWebView::loadUrl(std::string const& url) {
  m_requestedOrigin = originOf(url);
  m_channelOrigin.clear();
  m_ownLoad = false;
  m_webView->loadUrl(url);
}

void ChannelWebView::show() { m_webView->show(); }

void ChannelWebView::hide() { m_webView->hide(); }

void ChannelWebView::onWebViewPageLoaded(bool ok, std::string const& url, pf::WebView&) {
  if (m_listener) m_listener->onWebViewPageLoaded(ok, url);
}

// Decided afresh at each start. Once a commit has emptied m_requestedOrigin, no further navigation
// counts as ours until loadUrl is called again.
void ChannelWebView::onWebViewLoadStarted(std::string const& url, pf::WebView&) {
  // The page's origin stays: the document shown runs until another commits, and
  // a load that never commits (a 204, a refused connection, a download) leaves it.
  // Ours is a load on the origin asked for, until one commits (the platform may
  // start it again); a load the page starts elsewhere meanwhile is not.
  m_ownLoad = !m_requestedOrigin.empty() && originOf(url) == m_requestedOrigin;
}

void ChannelWebView::onWebViewPageCommitted(std::string const& url, pf::WebView&) {
  // Updated on each commit, ours or not. If the page moves to another origin, calls stop; if it
  // comes back, they work again without a new loadUrl.
  m_pageOrigin = originOf(url);
  if (m_ownLoad) {
    // Taken from the committed address, not the requested one, as the two can differ after a
    // redirect.
    m_channelOrigin = m_pageOrigin;
    m_ownLoad = false;
    m_requestedOrigin.clear();
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView: the channel's page is served by %s",
             m_channelOrigin.c_str());
  }
}

// Without a listener the answer is 0, the value with which ChannelView lets the page follow the
// link.
int ChannelWebView::onWebViewLinkClicked(std::string const& url, pf::WebView&) {
  return m_listener ? m_listener->onWebViewLinkClicked(url) : 0;
}

void ChannelWebView::onWebViewCallFromJavaScript(std::string const& callText, pf::WebView&) {
  if (!pageIsOurs()) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG,
             "ChannelWebView: call of a page outside the channel's origin dropped (page: %s, channel: %s)",
             m_pageOrigin.c_str(), m_channelOrigin.c_str());
    return;
  }
  if (m_listener) m_listener->onWebViewCallFromJavaScript(callText);
}

// The empty test matters: before the first commit both origins are empty and would compare equal.
bool ChannelWebView::pageIsOurs() const { return !m_channelOrigin.empty() && m_pageOrigin == m_channelOrigin; }

void ChannelWebView::run(std::string const& text) {
  if (!pageIsOurs()) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG,
             "ChannelWebView: call into a page outside the channel's origin dropped (page: %s, channel: %s)",
             m_pageOrigin.c_str(), m_channelOrigin.c_str());
    return;
  }
  // A document that commits between this send and the run receives nothing
  // unless it is of the channel's origin too.
  m_webView->asyncExecuteJavaScript("if (location.origin === \"" + quoted(serializedOrigin(m_channelOrigin)) +
                                    "\") { " + text + "; }");
}

// Both config and model are dereferenced unchecked, so neither may be null.
void ChannelWebView::onInitialized(ChannelConfig* config, ChannelModel const* model,
                                   std::string const& lastOpenedTimestamp, std::string const& accessToken,
                                   std::string const& clientId) {
  // run would drop the call anyway; leaving here avoids building and logging it first.
  if (!pageIsOurs()) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG,
             "ChannelWebView::onInitialized: the page is outside the channel's origin, call dropped");
    return;
  }
  std::vector<std::string> const watched = model->getWatchedVideos();
  util::JSON record;
  record["accessToken"] = accessToken;
  record["clientId"] = clientId;
  record[ChannelModel::LAST_OPENED_TIMESTAMP] = lastOpenedTimestamp;
  std::string const opening = config->getParameters().opening;
  // An empty opening is left out, so the page finds no such member instead of an empty one.
  if (!opening.empty()) record["opening"] = opening;
  record["platformVersion"] = PLATFORM_VERSION;
  record["url"] = config->getBaseUrl();
  util::JSON& watchedVideos = record[ChannelModel::WATCHED_VIDEOS];
  // The ids become member names, each with the value 1: videos a and b give {"a":1,"b":1}.
  for (std::string const& id : watched) watchedVideos[id] = 1;

  std::string const call = FRONT_API + "v2.onInitialized(";
  std::string text, logged;
  try {
    // The order matters. The text to send is made while the record holds the real token; only then
    // is the token masked for the log copy. Swapped, the page would receive asterisks.
    text = call + record.toString(false) + ")";
    record["accessToken"] = masked(accessToken);
    logged = call + record.toString(false) + ")";
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::onInitialized: JSON data can't be converted to string! %s",
             e.what());
    // The page still gets its initialising call, without an argument. This also replaces a
    // finished text when only the log copy failed to convert.
    text = logged = call + ")";
  }
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::onInitialized: %s", logged.c_str());
  run(text);
}

// The flag travels as 1 or 0, unlike onActivated, which sends true or false. A finished video v1
// gives onVideoWatched("v1", 1).
void ChannelWebView::onVideoWatched(std::string const& videoId, bool completed) {
  run(FRONT_API + "onVideoWatched(\"" + quoted(videoId) + "\", " + (completed ? "1" : "0") + ")");
}

void ChannelWebView::onVideoPlayerError(pf::VideoPlayerListener::PlaybackEndReason reason) {
  // The page receives the reason as its number, so renumbering the enum changes what the page is
  // told.
  run(FRONT_API + "onVideoPlayerError(" + lang::string::to_string(static_cast<int>(reason)) + ")");
}

// Unlike onInitialized, this writes no log line with the call, so the token needs no masking.
void ChannelWebView::onAccessTokenUpdated(std::string const& accessToken) {
  run(FRONT_API + "onAccessTokenUpdated(\"" + quoted(accessToken) + "\")");
}

void ChannelWebView::onActivated(bool active) {
  run(FRONT_API + "onActivated(" + (active ? "true" : "false") + ")");
}

// The JSON object is inserted as a JavaScript object literal. It therefore needs neither quotes
// nor quoted(), since the JSON writer has already escaped the ids.
void ChannelWebView::openChannel(std::string const& channelId, std::string const& groupId) {
  util::JSON argument;
  argument["channelId"] = channelId;
  argument["groupId"] = groupId;
  std::string const text = FRONT_API + "openChannel(" + argument.toString(false) + ")";
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::openChannel: %s", text.c_str());
  run(text);
}

void ChannelWebView::openDefaultView(std::string const& groupId) {
  util::JSON argument;
  argument["groupId"] = groupId;
  std::string const json = argument.toString(false);
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG,
           "ChannelWebView::openDefaultView: Velko.Front.Channel.API.v2.openDefaultView(%s)", json.c_str());
  run(FRONT_API + "v2.openDefaultView(" + json + ")");
}

void ChannelWebView::onBackKeyUp() { run(FRONT_API + "onBackKeyUp()"); }

void ChannelWebView::showChannel() { run(FRONT_API + "show()"); }

void ChannelWebView::dimChannel() { run(FRONT_API + "dim()"); }

void ChannelWebView::reloadData() { run(FRONT_API + "reloadData()"); }

void ChannelWebView::showBackButton() { run(FRONT_API + "showBackButton()"); }

std::string ChannelWebView::onPlaySound(std::string const& callText) {
  // The prefix includes the opening quote and the terminator is the closing one, so the argument
  // is asked for without its quotes.
  return parseMessage(callText, "Velko.Platform.Channel.playSound(\"", '"');
}

std::string ChannelWebView::onLogDebug(std::string const& callText) {
  return parseMessage(callText, "Velko.Platform.Channel.v2.logDebug(\"", '"');
}

std::string ChannelWebView::onSetCurrentChannel(std::string const& callText) {
  return channelName(parseMessage(callText, "Velko.Platform.Channel.v2.setCurrentChannel(\"", '"'));
}

// Keeps what follows the last slash: "a/b/news" gives "news", a name without a slash is returned
// whole, and a trailing slash gives an empty name.
std::string ChannelWebView::channelName(std::string const& path) {
  size_t const slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Results are written into the caller's variables. After a parse failure, or for a missing member,
// they keep their previous contents, so the caller should pass them in empty.
void ChannelWebView::onLogEvent(std::string const& callText, std::string& name,
                                std::map<std::string, std::string>& params) {
  util::JSON event;
  try {
    event.parse(parseMessage(callText, "Velko.Platform.Channel.logEvent(", ')'));
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::onLogEvent: failed to parse JSON data. %s", e.what());
    return;
  }
  if (event.hasString("name")) name = event.getString("name");
  if (event.hasObject("params")) {
    // Only string values are copied: {"a":"1","b":2} yields just a.
    for (auto const& member : event.getObject("params"))
      if (member.second.isString()) params[member.first] = member.second.getString();
  }
}

// Parsing and conversion share one try block, so an exception in either gives a fresh VideoInfo,
// never a half-filled one.
VideoInfo ChannelWebView::onOpenVideo(std::string const& callText) {
  try {
    util::JSON video;
    video.parse(parseMessage(callText, "Velko.Platform.Channel.v2.openVideo(", ')'));
    return videoInfoFromJSON(video);
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::onOpenVideo: failed to parse JSON data. %s", e.what());
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG,
             "ChannelWebView::onOpenVideo failed! Velko.Platform.Channel.v2.openVideo() call contains invalid data");
    return VideoInfo();
  }
}

VideoInfo ChannelWebView::onShare(std::string const& callText) {
  try {
    util::JSON video;
    video.parse(parseMessage(callText, "Velko.Platform.Channel.v2.share(", ')'));
    return videoInfoFromJSON(video);
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::onShare: failed to parse JSON data. %s", e.what());
    return VideoInfo();
  }
}

VideoInfo ChannelWebView::videoInfoFromJSON(util::JSON const& video) {
  VideoInfo info;
  // These values stand when the page omits the member or sends it with another type: ads allowed,
  // sharing allowed.
  info.startReported = false;
  info.noAds = false;
  info.shareable = true;
  // Tested for presence only, whereas the string, boolean and array members below are also tested
  // for type and skipped when it differs.
  if (video.has("length")) info.length = video.get("length").getInt();
  if (video.hasBool("shareable")) info.shareable = video.getBool("shareable");
  if (video.hasString("ageRating")) info.ageRating = video.getString("ageRating");
  if (video.hasString("contentUrl")) info.videoUrl = video.getString("contentUrl");
  if (video.hasString("id")) info.id = video.getString("id");
  if (video.hasString("category")) info.category = channelName(video.getString("category"));
  if (video.hasString("title")) info.title = video.getString("title");
  if (video.hasString("marketingName")) info.marketingName = video.getString("marketingName");
  if (video.hasBool("noAds")) info.noAds = video.getBool("noAds");
  if (video.hasString("thumbnailUrl")) info.thumbnailUrl = video.getString("thumbnailUrl");
  if (video.hasString("sharingDescription")) info.sharingDescription = video.getString("sharingDescription");
  // Must come after id and category are read, because the fallback address is built from both.
  info.sharingUrl = video.hasString("sharingUrl") ? video.getString("sharingUrl")
                                                   : generateSharingUrl(std::string(), info.category, info.id);
  if (video.hasArray("cuePoints")) {
    for (util::JSON const& element : video.getArray("cuePoints")) {
      // A new record for each element keeps values from leaking from one cue point to the next.
      // Unknown members are ignored, and the element is added even if some are missing.
      CuePointInfo cuePoint;
      for (auto const& member : element.getObject()) {
        if (member.first == "milliseconds") {
          // Milliseconds to seconds: 12500 becomes 12.5.
          cuePoint.position = member.second.getFloat() * 0.001f;
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::cuePoint length: %f",
                   static_cast<double>(cuePoint.position));
        } else if (member.first == "name") {
          cuePoint.name = member.second.getString();
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::cuePoint name: %s", cuePoint.name.c_str());
        } else if (member.first == "type") {
          cuePoint.type = member.second.getString();
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelWebView::cuePoint type: %s", cuePoint.type.c_str());
        }
      }
      info.cuePoints.push_back(cuePoint);
    }
  }
  return info;
}

}  // namespace channel
