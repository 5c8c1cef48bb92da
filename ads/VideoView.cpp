/*
 * Turns ad properties into a full-screen video and reports its progress to the view's listener as
 * state changes, impressions, clicks and tracking links. `load` passes a plain video URL straight
 * to `loadVideo`, while a VAST document is first resolved on the worker and returns through
 * `onVastResult`. `loadVideo` then prepares video and end card independently, and `checkReady`
 * signals READY once both flags are set. `show` and `hide` drive the player, whose callbacks fire
 * the tracking links gathered while loading. The worker uses captured values and posts its result,
 * so the ad's state changes on the host's thread.
 */
#include "ads/VideoView.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "ads/AdRequester.h"
#include "ads/RichMediaView.h"
#include "ads/Utils.h"
#include "core/AnswerOnThrow.h"
#include "lang/Log.h"
#include "lang/Math.h"
#include "lang/StopToken.h"
#include "lang/System.h"
#include "net/HttpRequest.h"
#include "net/HttpStatusCode.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/ContentCache.h"
#include "vnt/Exception.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "Ads/VideoView";
int const MAX_VAST_DOCUMENTS = 10;

// The file extension of a VAST media type.
std::map<std::string, std::string> const& vastMimes() {
  static std::map<std::string, std::string> const s_vastMimes = {
      {"video/mp4", "mp4"}, {"video/m4v", "m4v"}, {"video/quicktime", "mov"}, {"video/3gpp", "3gp"}};
  return s_vastMimes;
}

// The first value of `key` in the order the entries came, "" when there is none.
std::string first(VideoView::TrackingEvents const& entries, std::string const& key) {
  // A multimap keeps equal keys in insertion order, so `lower_bound` lands on the oldest entry for
  // the key.
  auto const it = entries.lower_bound(key);
  return it != entries.end() && it->first == key ? it->second : std::string();
}

bool testIfURIExists(VideoView::TrackingEvents const& result, std::string const& url) {
  auto const range = result.equal_range("VASTAdTagURI");
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == url) return true;
  return false;
}

// Atomic because a test may set the limits while a worker reads them; each fetch copies both at
// its start and keeps those values.
std::atomic<int> s_stallLimitMs{VNT_HTTP_STALL_LIMIT_MS};
std::atomic<int> s_totalLimitMs{VNT_SHORT_EXCHANGE_TIME_LIMIT_MS};

// Bounds one wrapper fetch: gives up when the view's worker is stopped, when no
// byte came for the stall limit, or past the overall limit.
class FetchWatch {
 public:
  // Takes the current stop token, so the watch has to be built on the worker that runs the fetch.
  FetchWatch()
      : m_stop(lang::StopToken::current()),
        m_stallLimit(s_stallLimitMs.load()),
        m_totalLimit(s_totalLimitMs.load()),
        m_start(lang::System::currentTimeMillis()),
        m_since(m_start) {}

  bool onProgress(double, double downloaded, double, double) {
    if (m_stop.stopRequested()) {
      m_why = "VAST fetch stopped";
      return false;
    }
    int64_t const now = lang::System::currentTimeMillis();
    // A change in the byte count restarts the stall clock only. With limits of 30 s and 60 s, a
    // byte at 29 s moves the stall deadline to 59 s, but a slow trickle still ends at 60 s.
    if (downloaded != m_bytes) {
      m_bytes = downloaded;
      m_since = now;
    }
    if (now - m_since >= m_stallLimit) {
      m_why = "VAST fetch stalled";
    } else if (now - m_start >= m_totalLimit) {
      m_why = "VAST fetch took too long";
    }
    // Once a reason is set it stays, so later calls also return false.
    return m_why.empty();
  }
  std::string const& why() const { return m_why; }

 private:
  lang::StopToken const m_stop;
  int64_t const m_stallLimit;
  int64_t const m_totalLimit;
  int64_t const m_start;
  int64_t m_since;
  double m_bytes = 0;
  std::string m_why;
};

// A VAST document by GET, with the ads user-agent line; a status outside 200..299
// throws vnt::Exception with its reason line. The exchange is bounded (connection,
// stall and overall limits) and ends when the view's worker is stopped.
std::string makeHttpRequest(std::string const& url) {
  std::unique_ptr<net::HttpRequest> request(Cloud::allocateHttpRequest());
  request->setConnectionTimeout(Cloud::requestTimeoutOrDefault());
  std::string const userAgent = AdRequester::userAgent();
  if (!userAgent.empty()) request->setHeader(userAgent);
  FetchWatch watch;
  // The request holds the watch's address, so the watch has to live until `get` is over.
  request->setProgressFunction(net::HttpRequest::ProgressFunction(&watch, &FetchWatch::onProgress));
  net::HttpResponse response;
  try {
    response = request->get(url);
  } catch (std::exception const&) {
    // An aborted `get` surfaces as an exception; the watch's reason says why it was aborted, so it
    // replaces the request's own error.
    if (!watch.why().empty()) throw Exception(watch.why());
    throw;
  }
  if (response.status < 200 || response.status > 299) {
    throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.status)), response.status);
  }
  return response.body;
}

int roundPercent(float percent) { return lang::Math::round(percent); }

}  // namespace

VideoView::VideoView(ViewListener* listener, lang::Ptr<ContentCache> const& contentCache)
    : View(listener),
      m_contentCache(contentCache),
      m_workers(ServiceWorkers::JOINED, TAG),
      m_tasks(m_workers, TAG) {
  initCanHandler<VideoView>();
  // The callback captures `this`, so the link must not outlive the view.
  m_cacheLink = lang::event::listen(m_contentCache->downloadFinished,
                                    [this](std::string const& url, bool ok) { onDownloadFinished(url, ok); });
}

// `m_tasks` is declared after `m_workers` and so is destroyed first; the workers must already be
// stopped by then, since their tasks use the queue and `this`.
VideoView::~VideoView() {
  // A resolution under way is aborted and its result never delivered.
  m_workers.stop();
  m_cacheLink = nullptr;
}

void VideoView::setFetchLimitsForTesting(int stallMs, int totalMs) {
  s_stallLimitMs = stallMs;
  s_totalLimitMs = totalMs;
}

bool VideoView::canHandle(Properties const& properties) {
  std::string const contentType = property(properties, "contentType");
  return property(properties, "type") == "ad" && property(properties, "adType") == "interstitial" &&
         (contentType == "video" || contentType == "vast");
}

void VideoView::load(Properties const& properties) {
  // The player is made on the first load and reused by later ones.
  if (!m_player) {
    m_player = new VideoPlayer;
    m_player->setListener(this);
  }
  auto const content = properties.find("content");
  if (content == properties.end()) return;
  m_vast = property(properties, "contentType") == "vast";
  m_displayCount = 0;
  // Text that is not a whole int gives 0, which `show` treats as no limit.
  m_displayLimit = utils::stringToInt(property(properties, "adDisplayTimes"));
  if (m_vast) {
    // The task works on its own copies, because the host's thread may change the members while the
    // chain is being resolved.
    lang::Ptr<VideoPlayer> const player = m_player;
    std::string const document = content->second;
    m_tasks.enqueue([this, player, properties, document]() {
      // Anything else (a throwing record too) still fails the load, then goes on.
      auto const failed = [this, &properties] {
        // An empty `videoUrl` is what `onVastResult` takes for failure, so only the properties
        // need filling in.
        VastResult none;
        none.properties = properties;
        m_workers.post([this, none]() { onVastResult(none); });
      };
      VastResult const result = answerOnThrow(failed, [&] { return processVast(player, properties, document); });
      m_workers.post([this, result]() { onVastResult(result); });
    });
    return;
  }
  m_videoUrl = content->second;
  m_clickUrl = property(properties, "link");
  // An ad that does not mention caching is cached; a value other than "true" means streaming.
  m_cacheable = !properties.count("cacheable") || property(properties, "cacheable") == "true";
  if (properties.count("trackingLinks")) {
    try {
      util::JSON links;
      links.parse(property(properties, "trackingLinks"));
      for (auto const& event : links.getObject()) {
        for (util::JSON const& url : event.second.getArray()) m_trackingEvents.emplace(event.first, url.getString());
      }
    } catch (std::exception const& e) {
      // Bad tracking links do not stop the ad: entries read before the error stay and the video
      // still loads.
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Error parsing tracking links: %s", e.what());
    }
  }
  loadVideo(properties, std::string());
}

// Runs on the worker and is static, so it cannot touch the view's members. Standard exceptions
// from parsing, fetching or the checks below end as a result without a video URL.
VideoView::VastResult VideoView::processVast(lang::Ptr<VideoPlayer> const& player, Properties const& properties,
                                             std::string const& content) {
  VastResult outcome;
  outcome.properties = properties;
  try {
    TrackingEvents result = player->parseVast(content);
    std::string next = first(result, "VASTAdTagURI");
    int documents = 1;
    while (!next.empty()) {
      // The ad's own document counts as the first, so at most nine are fetched. If the tenth still
      // names another, the chain fails before that fetch.
      if (documents == MAX_VAST_DOCUMENTS) {
        throw Exception("VAST chain longer than " + std::to_string(MAX_VAST_DOCUMENTS) + " documents");
      }
      if (lang::StopToken::current().stopRequested()) throw Exception("VAST resolution stopped");
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "redirecting to %s", next.c_str());
      TrackingEvents const document = player->parseVast(makeHttpRequest(next));
      ++documents;
      next = first(document, "VASTAdTagURI");
      // `document` is not merged yet, so `next` is compared only with addresses named earlier. If
      // the ad names A, A names B and B names A again, the third step finds A and stops.
      if (!next.empty() && testIfURIExists(result, next)) {
        throw Exception("Duplicate URIs found - possible loop detected");
      }
      // Equal keys stay in arrival order, so `first` prefers the outermost document's value, while
      // tracking links from the whole chain are kept and all fire.
      for (auto const& entry : document) result.insert(result.end(), entry);
    }
    std::string const video = first(result, "MediaFile");
    if (video.empty()) throw Exception("No MediaFile provided");
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "final video: %s", video.c_str());
    outcome.videoUrl = video;
    outcome.clickUrl = first(result, "ClickThrough");
    if (result.count("delivery")) outcome.cacheable = first(result, "delivery") == "progressive" ? 1 : 0;
    // The swap empties `result`, so it has to come after the last lookup.
    outcome.tracking.swap(result);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Failed to get video URI: %s", e.what());
    VastResult failed;
    failed.properties = properties;
    // A fresh result keeps fields already filled in from leaking into a failure.
    return failed;
  }
  return outcome;
}

// Replaces the tracking links of an earlier load even when the resolution failed.
void VideoView::onVastResult(VastResult const& result) {
  m_trackingEvents = result.tracking;
  m_videoUrl = result.videoUrl;
  m_clickUrl = result.clickUrl;
  // Applied here, on the host's thread, before the video loads.
  if (result.cacheable != -1) m_cacheable = result.cacheable == 1;
  // Only the first "type" counts, and one outside the table, such as "video/webm", fails the ad
  // even when a video URL was found.
  auto const mime = vastMimes().find(first(result.tracking, "type"));
  std::string const extension = mime == vastMimes().end() ? std::string() : mime->second;
  if (!m_videoUrl.empty() && !extension.empty()) {
    loadVideo(result.properties, extension);
    return;
  }
  // After a failed resolution there are no links to fire; after an unsupported media type the
  // chain's "Error" links go out.
  fireTracking("Error");
  signalStateChange(Ads::FAILED);
}

void VideoView::loadVideo(Properties const& properties, std::string const& extension) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Loading %s", m_videoUrl.c_str());
  std::string ui = property(properties, "uiProperties");
  bool const rewardable = property(properties, "rewardable") == "true";
  // -1 tells the player that no percentage was given; 0 is a real value, hence the `>= 0` test
  // below.
  int const percent =
      properties.count("videoCompletePercentage") ? utils::stringToInt(property(properties, "videoCompletePercentage")) : -1;
  if (m_clickUrl.empty() || rewardable || percent >= 0) {
    try {
      util::JSON mode = util::JSON(std::map<std::string, util::JSON>());
      if (!ui.empty()) mode.parse(ui);
      // Text that parses to something other than an object throws here. `ui` is assigned only at
      // the end, so after an error the player still gets the ad's original text.
      mode.checkType(util::JSON::Object);
      mode["linkDisabled"] = m_clickUrl.empty();
      mode["rewardable"] = rewardable;
      mode["videoCompletePercentage"] = percent;
      ui = mode.toString(false);
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Error parsing uiProperties: %s", e.what());
    }
  }
  m_player->setUIMode(VideoPlayer::UI_ADS, ui);
  m_landingPage = property(properties, "landingPage");
  // Without a landing page there is nothing to wait for, so the end card counts as ready at once.
  m_endCardReady = m_landingPage.empty();
  if (!m_landingPage.empty()) {
    std::string const standard = property(properties, "richMediaStandard");
    if (standard == "mraid") m_landingPage = RichMediaView::generateHtmlPage(m_landingPage, false);
    m_player->loadEndCard(m_landingPage, standard);
  }
  // Must precede the request and `checkReady`: both the download handler and `checkReady` ignore
  // calls while nothing is loading.
  m_loading = true;
  if (m_cacheable) {
    m_contentCache->request(m_videoUrl, extension);
  } else {
    // A streamed video needs no download, so READY comes here unless an end card is still pending.
    m_videoReady = true;
    checkReady(false);
  }
}

void VideoView::onDownloadFinished(std::string const& url, bool success) {
  // Every video view shares the cache and hears every download.
  if (!m_loading || url != m_videoUrl) return;
  m_videoReady = success;
  checkReady(!success);
  if (!success) fireTracking("Error");
}

// The first failure, or the moment both parts are ready, ends the load. Clearing `m_loading`
// before signalling means a late callback, such as a download finishing after the end card failed,
// cannot signal a second outcome.
void VideoView::checkReady(bool failed) {
  if (!m_loading) return;
  if (failed) {
    m_loading = false;
    signalStateChange(Ads::FAILED);
  } else if (m_videoReady && m_endCardReady) {
    m_loading = false;
    signalStateChange(Ads::READY);
  }
}

void VideoView::fireTracking(std::string const& event) {
  // A copy: a signal may lead to a reset, which clears the events.
  TrackingEvents const events = m_trackingEvents;
  auto const range = events.equal_range(event);
  for (auto it = range.first; it != range.second; ++it) signalTracking(it->second);
}

bool VideoView::show() {
  if (!m_player || !m_videoReady || !m_endCardReady || m_visible) return false;
  // With a limit of 2, the third call is refused; 0 means no limit.
  if (m_displayLimit != 0 && m_displayCount >= m_displayLimit) return false;
  std::string const path = m_cacheable ? m_contentCache->get(m_videoUrl) : m_videoUrl;
  if (path.empty()) {
    // The cached file is gone: fetch it again; READY comes with it.
    m_videoReady = false;
    // Lets `onDownloadFinished` accept the new download, which it would otherwise ignore.
    m_loading = true;
    m_contentCache->request(m_videoUrl, std::string());
    return false;
  }
  m_visible = true;
  m_player->load(path);
  m_player->show();
  signalStateChange(Ads::SHOWN);
  ++m_displayCount;
  return true;
}

bool VideoView::hide() {
  if (!m_hideAllowed || !m_player || !m_visible) return false;
  m_visible = false;
  m_player->hide();
  signalStateChange(Ads::HIDDEN);
  return true;
}

// The cached file is discarded only if it was ready, so this test must come before the flags are
// cleared. Afterwards `show` refuses until the ad is loaded again.
void VideoView::reset() {
  if (m_videoReady && m_cacheable && !m_videoUrl.empty()) m_contentCache->discard(m_videoUrl);
  m_endCardReady = false;
  m_videoReady = false;
  m_loading = false;
  m_trackingEvents.clear();
}

void VideoView::onVideoEnded(VideoPlayer&, bool failed, float percent) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "onVideoEnded: failed=%s completed=%.2f%%", failed ? "yes" : "no",
           static_cast<double>(percent));
  signalImpressionVideo(roundPercent(percent), std::string());
  // After an accepted `hide` the view is already invisible, so HIDDEN is not signalled twice.
  if (m_visible) {
    m_visible = false;
    signalStateChange(Ads::HIDDEN);
  }
  // With a limit of 3, the end of the third showing releases the ad. With a limit of 0, a count
  // raised by `show` never matches, so the ad stays loaded.
  if (m_displayCount == m_displayLimit) reset();
}

void VideoView::onVideoTrackEvent(VideoPlayer&, std::string const& event) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "onVideoTrackEvent: trackEvent=%s", event.c_str());
  fireTracking(event);
}

void VideoView::onCustomControlClicked(VideoPlayer&, std::string const& control, float percent) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "onCustomControlClicked: control=%s completed=%.2f%%", control.c_str(),
           static_cast<double>(percent));
  if (control != "link") return;
  fireTracking("ClickTracking");
  signalClickVideo(roundPercent(percent), std::string());
  // The flag is up only during the call below, so a `hide` made from inside that signal goes
  // through while one made later is refused.
  m_hideAllowed = true;
  signalOpenUrl(m_clickUrl, false);
  m_hideAllowed = false;
}

void VideoView::onEndCardReady(VideoPlayer&, bool success) {
  // A failed end card fails the whole ad if it is still loading, even when the video is ready.
  m_endCardReady = success;
  checkReady(!success);
}

void VideoView::onEndCardClick(VideoPlayer&, std::string const& url) { signalOpenUrl(url, false); }

void VideoView::onEndCardTrackEvent(VideoPlayer&, std::string const& kind, std::string const& id) {
  // Kinds other than these two are ignored.
  if (kind == "impression") {
    signalImpression(id);
  } else if (kind == "click") {
    signalClick(id);
  }
}

}  // namespace ads
}  // namespace vnt
