/*
 * Runs the channel from opening to closing. An opening stores its target, fetches the
 * configuration on a worker unless it is already loaded, and goes on in onConfigurationLoaded,
 * which picks a single video, a pending link or the channel page. The view reports back through
 * the on... methods; these move m_status, and setStatus tells the listener or posts the closing
 * event. The model holds the viewing data, which the listener receives for storage. Listener calls
 * may release the core, so methods on those paths hold a reference to it while they run.
 */
#include "channel/ChannelCore.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <limits>

#include "ads/AdSupport.h"
#include "channel/ChannelAnalyticsLogger.h"
#include "channel/ChannelClock.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelDeepLinkHandler.h"
#include "channel/ChannelLaunchOption.h"
#include "channel/ChannelListener.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelRequests.h"
#include "channel/ChannelTarvixAudioEngine.h"
#include "channel/ChannelUtils.h"
#include "channel/ChannelView.h"
#include "core/AnswerOnThrow.h"
#include "core/ServiceWorkers.h"
#include "identity/IdentityHold.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/Math.h"
#include "pf/Launcher.h"
#include "pf/VideoPlayer.h"
#include "util/JSON.h"
#include "vnt/Configuration.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/MainThread.h"
#include "vnt/SocialSharingView.h"
#include "vnt/Utils.h"

namespace channel {

// Failures of the new-video check, counted for the whole process and not per core; set back to 0
// when it reaches three.
int numOfFailedRequests = 0;

// Shared by the cores and without arguments, so a core also hears the closing of another one;
// onClosing sorts that out by its own status.
lang::event::Event<void()> ChannelCore::EVENT_CLOSING;

namespace {

// One day in seconds: 24 * 3600. The age at which activate asks for the videos' content again.
int64_t const CONTENT_UPDATE_INTERVAL = 86400;
float const CLOSING_DELAY = 0.016666668f;
std::string const IMAGES_PATH = "cirrantdata/images/channel";
std::string const SHARING_ENTRY_POINT = "videoplayer";
std::string const SHARING_MESSAGE = "Say something about this...";
// The game's title as the sharing text mentions it.
std::string const SHARING_MENTION = "@\xe5\xa5\x87\xe6\xb8\xb8\xe5\xb0\x8f\xe9\xb8\x9f";

// Declared apart from the definition to carry the attribute, which lets the compiler check the
// arguments against the format.
void debug(char const* format, ...) __attribute__((format(printf, 1, 2)));
void debug(char const* format, ...) {
  // Longer messages, such as a logged reply, are cut to 1023 characters; vsnprintf still ends them
  // with a zero.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The finished text goes through "%s", because a percent sign in it, common in encoded
  // addresses, would otherwise be read as a format.
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "%s", buffer);
}

// a - b, stopping at the ends of the range: the stored timestamps come from a
// file and may be anything.
int64_t saturatingDifference(int64_t a, int64_t b) {
  int64_t difference;
  // The builtin returns true when the exact result does not fit, and then the value in difference
  // must not be used.
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // The sign of b tells which end was passed: subtracting a negative number can only overflow
  // upwards, subtracting a positive one only downwards, and 0 cannot overflow. So 10 minus the
  // smallest value gives the largest value.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool isWebAddress(std::string const& url) {
  return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

}  // namespace

// What the configuration worker shares with the core: it outlives the core while
// the worker runs and is deleted on the host's thread after it.
struct ChannelCore::Work {
  explicit Work(std::shared_ptr<vnt::Configuration> const& config)
      : configuration(config), workers(vnt::ServiceWorkers::RELEASED, "Channel") {}

  std::shared_ptr<vnt::Configuration> const configuration;
  // Declared after the configuration, so it is destroyed first, while the configuration its tasks
  // use still exists.
  vnt::ServiceWorkers workers;
};

ChannelCore::ChannelCore(ChannelListener* listener, vnt::Channel::AudioEngine* audioEngine, vnt::Identity* identity,
                         std::string const&) {
  initialize(listener, audioEngine, identity);
}

ChannelCore::ChannelCore(ChannelListener* listener, game::Resources* resources, vnt::Identity* identity,
                         std::string const&) {
  // Tested before the audio engine is created; initialize repeats the test for the other
  // constructor.
  if (!identity) throw vnt::Exception("ChannelCore: Identity is null.");
  // This member keeps the engine alive, since initialize receives a plain pointer.
  m_ownAudioEngine = new ChannelTarvixAudioEngine(resources);
  initialize(listener, m_ownAudioEngine.ptr(), identity);
}

// The order matters. The logger and the request maker take the configuration, the deep link
// handler takes the model, and the content request at the end needs both model and request maker.
// The listener is stored first because the model is built from its saved data.
void ChannelCore::initialize(ChannelListener* listener, vnt::Channel::AudioEngine* audioEngine,
                             vnt::Identity* identity) {
  if (!identity) throw vnt::Exception("ChannelCore: Identity is null.");
  m_identity = identity;
  // One configuration object serves both m_channelConfig and the worker, so what the worker
  // fetches is what the getters read afterwards.
  auto const configuration = std::make_shared<vnt::Configuration>(identity->getIdentityBase());
  m_channelConfig = std::make_shared<ChannelConfig>(configuration);
  m_listener = listener;
  m_audioEngine = audioEngine;
  if (ChannelLaunchOption::isCustomWebViewCachingSupported()) {
    debug("enable custom webview caching");
    ChannelLaunchOption::setCustomWebViewCaching(true);
  }
  m_analyticsLogger = new ChannelAnalyticsLogger(m_channelConfig.get());
  // Without a listener the model starts from an empty text.
  m_model = new ChannelModel(m_listener ? m_listener->channelData() : std::string());
  m_deepLinkHandler = new ChannelDeepLinkHandler(m_model.ptr());
  m_requests = new ChannelRequests(m_channelConfig, identity->getIdentityBase());
  m_work = new Work(configuration);
  // The handler captures this core without owning it, so the link must be dropped before the core
  // is gone; the destructor does that.
  m_eventLinks.push_back(lang::event::listen(EVENT_CLOSING, [this]() { onClosing(); }));
  debug("num of new videos %d, watched videos %zd", numOfNewContent(),
        static_cast<ssize_t>(m_model->watchedVideos().size()));
  requestVideosContent();
}

ChannelCore::~ChannelCore() {
  // Comes first, so that a result the worker has posted cannot reach a core that is being taken
  // apart.
  vnt::cancelPendingCallbacks(this);
  if (m_work) {
    // The release handler may run after this destructor, so it captures the pointer itself and not
    // the core.
    Work* const work = m_work;
    work->workers.release([work] { delete work; });
  }
  m_eventLinks.clear();
  // Needs the listener and the model, so it runs before the members are released.
  saveChannelData();
  m_sharingView.reset();
  // The view was given plain pointers to the request maker and the model, so it is let go before
  // them.
  m_view = nullptr;
  // The request maker drops its callbacks, which refer to this core, when released.
  m_requests = nullptr;
}

// Saving comes first, because saveChannelData does nothing without a listener. Afterwards the
// notify methods and the destructor's save are silent.
void ChannelCore::detachListener() {
  saveChannelData();
  m_listener = nullptr;
}

// --- Opening -----------------------------------------------------------------

void ChannelCore::openChannelView(std::string const& locale, int width, int height, std::string const& opening,
                                  std::string const& entryPoint, bool nativeVideoPlayer, std::string const& clientId,
                                  std::string const& channelId, std::string const& videoId,
                                  std::string const& groupId) {
  // A size with a zero in it is replaced as a whole by the display size: 0 by 600 does not keep
  // the 600.
  if (width == 0 || height == 0) {
    openChannelView(locale, opening, entryPoint, nativeVideoPlayer, clientId, channelId, videoId, groupId);
    return;
  }
  // These targets are stored in members, not in Opening, because updateConfiguration may still
  // change the group, and the routing in onConfigurationLoaded tests the video id.
  m_nativeVideoPlayer = nativeVideoPlayer;
  m_channelId = channelId;
  m_videoId = videoId;
  m_groupId = groupId;
  fetchServicesConfiguration(Opening{locale, width, height, opening, entryPoint, nativeVideoPlayer, clientId});
}

void ChannelCore::openChannelView(std::string const& locale, std::string const& opening,
                                  std::string const& entryPoint, bool nativeVideoPlayer, std::string const& clientId,
                                  std::string const& channelId, std::string const& videoId,
                                  std::string const& groupId) {
  m_nativeVideoPlayer = nativeVideoPlayer;
  m_channelId = channelId;
  m_videoId = videoId;
  m_groupId = groupId;
  fetchServicesConfiguration(Opening{locale, vnt::ads::AdSupport::getDisplayWidth(),
                                     vnt::ads::AdSupport::getDisplayHeight(), opening, entryPoint, nativeVideoPlayer,
                                     clientId});
}

void ChannelCore::loadFromUrl(std::string const& url, int width, int height, std::string const& locale,
                              std::string const& opening, std::string const& entryPoint, bool nativeVideoPlayer,
                              std::string const& clientId, std::string const& backButton) {
  debug("Channel::loadFromUrl: %s", url.c_str());
  m_channelId.clear();
  m_groupId.clear();
  // The text of backButton is not used, only whether there is one.
  m_showBackButton = !backButton.empty();
  // A group link is taken apart at once and leads to the channel page. Another link waits in
  // m_pendingVideoUrl until the configuration is loaded, because playing its video may need a
  // request first. The marker may stand anywhere in the address.
  if (url.find(DEEPLINKING_GROUP_ENDPOINT) != std::string::npos)
    handledWithChannelId(url, width, height);
  else
    m_pendingVideoUrl = url;
  fetchServicesConfiguration(Opening{locale, width, height, opening, entryPoint, nativeVideoPlayer, clientId});
}

// After one successful fetch the opening goes on inside this call, listener calls included, so
// callers must have stored their targets before calling. Before that it goes on in a later post.
void ChannelCore::fetchServicesConfiguration(Opening const& opening) {
  debug("Channel::fetchServicesConfiguration width = %d, height = %d", opening.width, opening.height);
  if (m_configurationLoaded) {
    onConfigurationLoaded(opening);
    return;
  }
  // The worker reaches the core only through the kit's posts, which the core's
  // destructor cancels; the configuration is shared with it.
  Work* const work = m_work;
  // The task carries the core's address just to hand it to the posted callbacks; it must not use
  // the core itself, which may be gone while the worker runs. The opening is copied for the same
  // reason.
  ChannelCore* const self = this;
  auto const task = [work, self, opening] {
    // Every way out answers once; the failure is answered before its records,
    // which may throw on their way to the kit's log.
    auto const failed = [work, self, opening] {
      work->workers.post([self, opening] { self->onConfigurationFetched(false, opening); });
    };
    bool const fetched = vnt::answerOnThrow(failed, [&](vnt::CallAnswered& answered) {
      try {
        work->configuration->fetchConfiguration();
        debug("Channel::openChannelView configuration loaded successfully");
      } catch (std::exception const& e) {
        failed();
        // Marks the failure as answered, so that a throw from the log calls below does not post a
        // second one.
        answered();
        LANG_LOG(CHANNEL, lang::log::PRIORITY_WARNING, "Channel::openChannelView failed to load configuration!");
        debug("%s", e.what());
        return false;
      }
      return true;
    });
    // A false result has already posted its failure, so just the success is posted here.
    if (fetched) work->workers.post([self, opening] { self->onConfigurationFetched(true, opening); });
  };
  // When no worker starts, the task will not answer. The failure is posted rather than called
  // directly, so the listener hears of it after the opening call has returned, as it would with a
  // worker.
  if (!vnt::startWithIdentity(work->workers, m_identity->getIdentityBase(), task)) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_WARNING, "Channel::openChannelView failed to load configuration!");
    work->workers.post([self, opening] { self->onConfigurationFetched(false, opening); });
  }
}

void ChannelCore::onConfigurationFetched(bool loaded, Opening const& opening) {
  // A failure leaves this false, so the next opening fetches again.
  m_configurationLoaded = loaded;
  if (loaded)
    onConfigurationLoaded(opening);
  else
    notifyLoadingFailed();
}

// updateConfiguration must run first, because it settles m_groupId, which the steps below use to
// decide whether the channel is enabled. A video id wins over a pending link, and a link wins over
// the channel page.
void ChannelCore::onConfigurationLoaded(Opening const& opening) {
  updateConfiguration();
  if (!m_videoId.empty())
    loadSingleVideo(opening.width, opening.height);
  else if (!m_pendingVideoUrl.empty())
    handledWithVideoId(m_pendingVideoUrl, opening.width, opening.height);
  else
    loadChannelView(opening);
}

void ChannelCore::updateConfiguration() {
  std::vector<vnt::Social::Service> services;
  // The services are collected anew at each opening, so a changed switch takes effect without a
  // restart of the core.
  if (m_channelConfig->isFacebookEnabled()) services.push_back(vnt::Social::SERVICE_FACEBOOK);
  if (m_channelConfig->isTwitterEnabled()) services.push_back(vnt::Social::SERVICE_TWITTER);
  if (m_channelConfig->isWeiboEnabled()) services.push_back(vnt::Social::SERVICE_SINA_WEIBO);
  if (m_channelConfig->isOtherEnabled()) services.push_back(vnt::Social::SERVICE_OTHER);
  if (m_model) m_model->setVideoAdsRatio(m_channelConfig->getVideoAdsRatio());
  vnt::Social::getInstance()->configure(services);
  sharingUrl = m_channelConfig->getSharingUrl();
  // Settles the group. Empty becomes the default. With gaming video on and "G" configured, a
  // request for "A" also becomes the default, while "G" stays. With gaming video off "A" is kept,
  // and isChannelEnabled then turns it down instead of showing the default channel in its place.
  if (m_groupId.empty()) {
    m_groupId = DEFAULT_CHANNEL_GROUP_ID;
  } else if (m_groupId != DEFAULT_CHANNEL_GROUP_ID && m_channelConfig->isGamingVideoEnabled() &&
             m_groupId != m_channelConfig->getGroupId()) {
    m_groupId = DEFAULT_CHANNEL_GROUP_ID;
  }
}

// Shows the page when the group is enabled, otherwise sends the player to the web site if
// redirecting is on. The parameters are stored before the view is created or loaded, since the
// view reads the same configuration object.
void ChannelCore::loadChannelView(Opening const& opening) {
  if (m_channelConfig->isChannelEnabled(m_groupId)) {
    ChannelConfig::Params params;
    params.x = 0;
    params.y = 0;
    params.width = opening.width;
    params.height = opening.height;
    params.loadingTimeout = DEFAULT_TIMEOUT;
    params.locale = opening.locale;
    params.imagesPath = IMAGES_PATH;
    params.entryPoint = opening.entryPoint;
    params.opening = opening.opening;
    m_channelConfig->setParameters(params);
    // An existing view is used again, and then the player choice and client id of this opening
    // have no effect. The view gets plain pointers to objects this core owns.
    if (!m_view)
      m_view = new ChannelView(this, m_audioEngine, m_channelConfig.get(), m_model.ptr(), m_requests.ptr(),
                               m_identity, opening.nativeVideoPlayer, opening.clientId, m_channelId, m_groupId);
    // A report during the call may clear m_view; the local reference keeps the view until the call
    // returns.
    lang::Ptr<ChannelView> const view = m_view;
    view->loadChannelView(m_model->getLastOpenedTimestamp(), m_channelId, m_groupId, m_showBackButton);
    setStatus(VIEW_LOADING);
  } else if (m_channelConfig->isRedirectToWebSite(m_groupId)) {
    // The two calls below reach the listener, which may release the core, and the configuration is
    // still read after them.
    lang::Ptr<ChannelCore> const keep(this);
    // Sets the count of new videos to 0 and stamps the check time, as the player is about to see
    // the content on the web site.
    updateNewVideos(0, true);
    notifyCancelled();
    redirectToWebSite(m_channelConfig->getRedirectUrl(m_groupId));
  } else {
    debug("Channel::openChannelView failed. Service is not available!");
  }
}

void ChannelCore::redirectToWebSite(std::string const& url) {
  // The address comes from the configuration. Another scheme could make the launcher start
  // something other than a web page.
  if (!isWebAddress(url)) {
    debug("Channel: not a web address, not opened: %s", url.c_str());
    return;
  }
  lang::Ptr<pf::Launcher> const launcher(new pf::Launcher());
  launcher->openURL(url);
}

// The status is stored before the listener is told, so the listener sees the new one. VIEW_SHOWN
// calls the listener inside this method. VIEW_CLOSING just posts an event, because the request to
// close can come from the view itself, which must not be destroyed during its own call.
void ChannelCore::setStatus(Status status) {
  m_status = status;
  if (status == VIEW_SHOWN)
    notifyShown();
  else if (status == VIEW_CLOSING)
    lang::event::postDelay(CLOSING_DELAY, EVENT_CLOSING);
}

void ChannelCore::onClosing() {
  // Skips the closing of another core, and also a closing overtaken by a new opening: that one has
  // set another status within the delay and still needs the view.
  if (m_status != VIEW_CLOSING) return;
  m_showBackButton = false;
  m_view = nullptr;
  setStatus(VIEW_CLOSED);
}

// --- Screen reports ----------------------------------------------------------

void ChannelCore::onChannelViewLoaded(bool loaded) {
  // Both branches reach the listener, and the members are used afterwards.
  lang::Ptr<ChannelCore> const keep(this);
  if (loaded) {
    // A page that loads while the channel is inactive waits as VIEW_LOADED; activate turns that
    // into VIEW_SHOWN, and the listener hears of it then.
    setStatus(m_active ? VIEW_SHOWN : VIEW_LOADED);
    // Read before the model is updated. The check time is stamped at the first opening; later
    // openings reset the count but leave the time, so the interval between checks is not stretched
    // by them.
    bool const firstOpening = !m_model->hasChannelOpenedBefore();
    updateNewVideos(0, firstOpening);
    m_analyticsLogger->logZintuPageVisited(m_channelConfig->getParameters().entryPoint, m_groupId);
  } else {
    // The view is making this call, so it is released by the closing event and not here.
    setStatus(VIEW_CLOSING);
    notifyLoadingFailed();
  }
  clearOpening();
}

// Empties one field by copying the record, changing the copy and storing it whole; the size,
// locale and entry point stay as they were.
void ChannelCore::clearOpening() {
  ChannelConfig::Params params = m_channelConfig->getParameters();
  params.opening.clear();
  m_channelConfig->setParameters(params);
}

void ChannelCore::onChannelViewHidden() {
  lang::Ptr<ChannelCore> const keep(this);
  if (m_listener) m_listener->onChannelHidden();
}

void ChannelCore::onChannelViewClosed() {
  // Ignores a repeated report, and one from a view whose loading failed and which is closing
  // already, so the listener is told once for a showing.
  if (m_status != VIEW_SHOWN) return;
  lang::Ptr<ChannelCore> const keep(this);
  setStatus(VIEW_CLOSING);
  if (m_listener) m_listener->onChannelClosed();
}

void ChannelCore::onChannelViewDataUpdated(util::JSON const& data) {
  // Just this one value is taken from the page's data. A missing, non-text or empty value keeps
  // the stored one, which updateNewContent sends as the point from which videos count as new.
  if (!data.hasString(ChannelModel::LAST_OPENED_TIMESTAMP)) return;
  std::string const timestamp = data.getString(ChannelModel::LAST_OPENED_TIMESTAMP);
  if (!timestamp.empty()) m_model->setLastOpenedTimestamp(timestamp);
}

bool ChannelCore::cancelChannelViewLoading() {
  // False tells the caller that nothing was cancelled: the page has not begun to load, has
  // finished or is closing.
  if (m_status != VIEW_LOADING) return false;
  lang::Ptr<ChannelCore> const keep(this);
  debug("Channel::cancelChannelViewLoading");
  // The view goes at once here, without the closing event, and the listener hears of a cancelled
  // opening, not of a closed channel.
  m_view = nullptr;
  setStatus(VIEW_CLOSED);
  m_analyticsLogger->logZintuPageCancel(m_groupId);
  notifyCancelled();
  return true;
}

// True from the creation of the view, so also while the page loads and during the short delay
// before onClosing.
bool ChannelCore::isChannelViewOpened() const { return m_view; }

void ChannelCore::navigateBackChannelView() {
  if (m_view) m_view->navigateBack();
}

void ChannelCore::activate(bool active) {
  lang::Ptr<ChannelCore> const keep(this);
  debug("Channel::activate: %s", active ? "yes" : "no");
  m_active = active;
  if (active) {
    // Delivers the notice that onChannelViewLoaded held back while the channel was inactive.
    if (m_status == VIEW_LOADED) setStatus(VIEW_SHOWN);
    // With a stored time of 1700000000 the request goes out from 1700086400 on. A damaged stamp
    // far in the past gives a huge age and a request; one in the future gives a negative age and
    // none.
    if (saturatingDifference(unixTimeNow(), stringToTime(m_model->getLastAllContentUpdatedTimestamp())) >=
        CONTENT_UPDATE_INTERVAL)
      requestVideosContent();
    if (m_view && m_showBackButton) m_view->showBackButton();
  } else {
    // Saved on leaving, because the system may end an app in the background without further
    // notice.
    saveChannelData();
    m_channelId.clear();
  }
  // Tested only now, since the listener call above may have led to the view's release.
  if (m_view) {
    lang::Ptr<ChannelView> const view = m_view;
    view->activate(active);
  }
}

void ChannelCore::saveChannelData() {
  if (!m_listener) return;
  // The destructor calls this method, and an exception leaving a destructor would end the program.
  // Building the text is inside the block too, so a failure there is also just logged.
  try {
    m_listener->setChannelData(m_model->modelData());
  } catch (std::exception const& e) {
    debug("Channel::saveChannelData: %s", e.what());
  }
}

// --- Listener calls ----------------------------------------------------------

void ChannelCore::notifyLoadingFailed() {
  // The listener may let go of the core during the call; this reference puts the deletion off
  // until the method returns.
  lang::Ptr<ChannelCore> const keep(this);
  if (m_listener) m_listener->onChannelLoadingFailed();
}

void ChannelCore::notifyShown() {
  lang::Ptr<ChannelCore> const keep(this);
  if (m_listener) m_listener->onChannelShown();
}

void ChannelCore::notifyCancelled() {
  lang::Ptr<ChannelCore> const keep(this);
  if (m_listener) m_listener->onChannelCancelled();
}

// --- Content and new-content checks -------------------------------------------

void ChannelCore::requestVideosContent() {
  // Asks for the default group whatever group is open. The callback uses this core without holding
  // it, which relies on the request maker dropping its callbacks when released.
  m_requests->getVideosContent(
      DEFAULT_CHANNEL_GROUP_ID, [this](std::string const& json) { updateVideosContent(json); },
      [] { debug("getVideosContent failed"); });
}

void ChannelCore::updateVideosContent(std::string const& json) {
  debug("Channel::updateVideosContent");
  // The time of arrival goes in with the content and is what activate measures from. A failed
  // request stores nothing, so the next activation asks again.
  m_model->updateVideosContent(json, timeToString(unixTimeNow()));
}

// Returns true just when a request for the count was started. An open view is reloaded instead,
// which also returns false. The tests run from the running request to the due time, and
// UPDATE_WHEN_DUE is the one option that applies the interval.
bool ChannelCore::updateNewContent(UpdateOption option) {
  if (m_updatingNewContent) {
    debug("Channel::updateNewContent: there is already an active updateNewContent request");
    return false;
  }
  if (m_status == VIEW_LOADING) {
    debug("Channel::updateNewContent: drop it since webview is loading");
    return false;
  }
  if (!m_model->hasChannelOpenedBefore()) {
    debug("Channel::updateNewContent: users haven't opened Channel yet so don't fetch update data");
    return false;
  }
  if (m_view) {
    lang::Ptr<ChannelView> const view = m_view;
    view->reloadChannelView();
    return false;
  }
  if (option == UPDATE_WHEN_DUE) {
    // Computes last check + interval - now, in an order that stops at the range's ends. With a
    // last check at 1000000 and now 1010000 the inner difference is 966800 and 33200 seconds
    // remain. At 0 the check is due.
    int64_t const remaining = saturatingDifference(stringToTime(m_model->getLastUpdatedTimestamp()),
                                                   saturatingDifference(unixTimeNow(), updateNewContentInterval));
    if (remaining > 0) {
      debug("Channel::updateNewContent: next check in %ld sec", static_cast<long>(remaining));
      return false;
    }
  }
  m_requests->getNewVideos(
      m_model->getLastOpenedTimestamp(),
      [this](int count) {
        lang::Ptr<ChannelCore> const keep(this);
        // Cleared before the listener is told, so that the listener may start another check from
        // its callback.
        m_updatingNewContent = false;
        updateNewVideos(count, true);
      },
      [this] {
        lang::Ptr<ChannelCore> const keep(this);
        debug("Channel::getNewVideos failed");
        m_updatingNewContent = false;
        // The first two failures leave the check time alone, so the next call may try again at
        // once. The third repeats the known count to the listener and stamps the time, which makes
        // checks under UPDATE_WHEN_DUE wait a full interval.
        if (++numOfFailedRequests >= 3) {
          numOfFailedRequests = 0;
          updateNewVideos(numOfNewContent(), true);
        }
      });
  // Set after the request is handed over, so a throw from getNewVideos leaves it clear. The
  // callbacks must come later than this line, since they are what resets it.
  m_updatingNewContent = true;
  return true;
}

int ChannelCore::numOfNewContent() const { return m_model->numOfNewContent(); }

void ChannelCore::updateNewVideos(int count, bool stampCheckTime) {
  lang::Ptr<ChannelCore> const keep(this);
  // The model comes first, so a listener that asks numOfNewContent during its callback gets the
  // new count.
  m_model->updateNewVideos(count, stampCheckTime);
  if (m_listener) m_listener->onNewChannelContentUpdated(count);
}

// --- Single videos -------------------------------------------------------------

void ChannelCore::loadSingleVideo(int width, int height) {
  // The redirect branch calls the listener twice and then still reads the configuration and the
  // ids.
  lang::Ptr<ChannelCore> const keep(this);
  if (m_channelConfig->isChannelEnabled(m_groupId)) {
    m_requests->getSingleVideoContent(
        m_videoId, m_groupId,
        [this, width, height](std::string const& json) {
          VideoInfo const video = m_deepLinkHandler->videoInfoFromJSON(json);
          // Both parts are needed: the id for the reports and the address for the player. A reply
          // without either counts as a failed loading.
          if (video.id.empty() || video.videoUrl.empty()) {
            debug("Channel::loadSingleVideo Failed to play video by ID. The reply is not a playable video.");
            notifyLoadingFailed();
            return;
          }
          debug("Channel::openChannelView Playing video with ID: %s", video.id.c_str());
          playVideo(video, width, height);
        },
        [this] {
          debug("Channel::loadSingleVideo Failed to play video by ID. Request to get single video content failed.");
          notifyLoadingFailed();
        });
  } else if (m_channelConfig->isRedirectToWebSite(m_groupId)) {
    updateNewVideos(0, true);
    notifyCancelled();
    std::string url = m_channelConfig->getRedirectUrl(m_groupId);
    // Just the default group's address is extended to the video. Channel "c1" and video "v/2" add
    // "/channels/c1/v%2F2"; the encoding keeps a slash inside an id from splitting the path.
    if (!m_channelId.empty() && m_groupId == DEFAULT_CHANNEL_GROUP_ID)
      url += "/channels/" + vnt::Utils::URLEncode(m_channelId) + "/" + vnt::Utils::URLEncode(m_videoId);
    debug("Channel::loadSingleVideo redirect url = %s.", url.c_str());
    redirectToWebSite(url);
  } else {
    debug("Channel::onConfigurationLoaded failed. Service is not available!");
  }
  // Cleared at the end, after the redirect has used it. Left set, it would send the next opening
  // here again, as onConfigurationLoaded tests it first.
  m_videoId.clear();
}

void ChannelCore::handledWithVideoId(std::string const& link, int width, int height) {
  std::string const url = link;  // may be m_pendingVideoUrl, cleared here
  VideoInfo const video = m_deepLinkHandler->videoInfoFromUrl(url);
  // Cleared before the link is judged, so an unusable link is not tried again at the next opening.
  m_pendingVideoUrl.clear();
  if (video.id.empty()) return;
  if (video.videoUrl.empty()) {
    // One lookup runs at a time; a further link that needs one is dropped until the pending entry
    // is cleared.
    if (m_deepLinkHandler->hasPendingDeepLinkInfo()) return;
    DeepLinkInfo pending;
    pending.url = url;
    pending.width = width;
    pending.height = height;
    // Keeps the size for the reply, which brings the video's data but not the dimensions of this
    // opening.
    m_deepLinkHandler->setPendingDeepLinkInfo(pending);
    m_requests->getSingleVideoContent(
        video.id, video.groupId, [this](std::string const& json) { updateSingleVideoContent(json); },
        [this] {
          debug("getSingleVideoContent failed");
          // Without this a failed request would leave the entry in place and block later links at
          // the test above.
          m_deepLinkHandler->clearPendingDeepLinkInfo();
        });
    return;
  }
  playVideo(video, width, height);
}

void ChannelCore::updateSingleVideoContent(std::string const& json) {
  lang::Ptr<ChannelCore> const keep(this);
  debug("Channel::updateSingleVideoContent");
  // A reply with no pending entry has no size to play with and is ignored.
  if (!m_deepLinkHandler->hasPendingDeepLinkInfo()) return;
  // Copied before the entry is cleared. Clearing comes ahead of the parsing, so later links are
  // accepted whether or not this video can be played.
  DeepLinkInfo const pending = m_deepLinkHandler->getPendingDeepLinkInfo();
  m_deepLinkHandler->clearPendingDeepLinkInfo();
  VideoInfo const video = m_deepLinkHandler->videoInfoFromJSON(json);
  if (!video.id.empty() && !video.videoUrl.empty())
    playVideo(video, pending.width, pending.height);
  else
    debug("Channel::updateSingleVideoContent: can't get video data - %s", json.c_str());
}

void ChannelCore::handledWithChannelId(std::string const& url, int, int) {
  // Fills in the ids alone; the opening carries the size. An empty group is turned into the
  // default one later, by updateConfiguration.
  ChannelInfo const info = m_deepLinkHandler->channelInfoFromUrl(url);
  m_channelId = info.id;
  m_groupId = info.groupId;
}

void ChannelCore::playVideo(VideoInfo const& video, int width, int height) {
  lang::Ptr<ChannelCore> const keep(this);
  if (!pf::VideoPlayer::isSupported()) {
    debug("Channel::playVideo: no video player on this platform");
    notifyLoadingFailed();
    return;
  }
  // Noted before a view is created below, since the analytics event tells whether one was already
  // open.
  bool const viewWasOpen = m_view;
  if (!m_view) {
    // Starts from the stored record, so fields not set here, such as the locale, keep their
    // values.
    ChannelConfig::Params params = m_channelConfig->getParameters();
    params.x = 0;
    params.y = 0;
    params.width = width;
    params.height = height;
    params.entryPoint = "deeplink";
    params.imagesPath = IMAGES_PATH;
    m_channelConfig->setParameters(params);
    // The client, channel and group are left empty, as this view is opened for a single video. It
    // stays in m_view, and a later opening of the page uses it again.
    m_view = new ChannelView(this, m_audioEngine, m_channelConfig.get(), m_model.ptr(), m_requests.ptr(), m_identity,
                             m_nativeVideoPlayer, std::string(), std::string(), std::string());
  }
  // An open sharing dialog belongs to the video shown before, so it is closed first.
  m_sharingView.reset();
  lang::Ptr<ChannelView> const view = m_view;
  view->playVideo(video);
  // Tells the listener that the channel is shown, even if the view was open before. The core's
  // reference above covers the analytics call that follows.
  setStatus(VIEW_SHOWN);
  m_analyticsLogger->logPlayingVideoFromDeepLinking(video.id, video.title, viewWasOpen, m_groupId);
}

// --- Playback reports ----------------------------------------------------------

void ChannelCore::onVideoStarted(std::string const& videoId, std::string const& title,
                                 std::string const& trackingQuery) {
  m_startedVideoId = videoId;
  // Asked at the start, while the answer is still true: by the end this viewing is in the model.
  // onVideoEnded reads the result back for the same id.
  m_startedWatchedBefore = m_model->hasWatchedVideoBefore(videoId);
  if (!m_startedWatchedBefore) m_analyticsLogger->logVideoFirstTimeStarted(title, m_groupId);
  // Without a tracking query there is nothing to report to the service. The outcome of the request
  // is just logged.
  if (!trackingQuery.empty())
    m_requests->logVideoPlaybackStarted(
        trackingQuery, [] { debug("Channel::onVideoStarted: logVideoPlaybackStarted succeed"); },
        [] { debug("Channel::onVideoStarted: logVideoPlaybackStarted failed"); });
}

void ChannelCore::onVideoEnded(std::string const& videoId, std::string const& title, bool error,
                               float secondsPlayed, float secondsTotal, bool firstToday) {
  // A broken playback sends no viewing events and no progress point, and does not save the data.
  if (error) {
    debug("Channel::onVideoEnded: video player error");
    return;
  }
  // The share of the video that was played, capped at 1 because the measured time may run past the
  // length: 61 of 60 seconds counts as 1.
  float ratio = secondsPlayed / secondsTotal;
  if (ratio > 1.0f) ratio = 1.0f;
  m_analyticsLogger->logVideoViewed(title, lang::Math::round(secondsPlayed), ratio, m_groupId);
  // Whether it was watched before is known from its start: the screen records
  // the viewing before it reports the end.
  bool const watchedBefore =
      videoId == m_startedVideoId ? m_startedWatchedBefore : m_model->hasWatchedVideoBefore(videoId);
  // A first completion needs the full length, while the end point below is sent from 95 percent
  // on: 58 of 60 seconds sends END but no first completion.
  if (!watchedBefore && ratio >= 1.0f) m_analyticsLogger->logVideoFirstTimeCompleted(title, m_groupId);
  if (firstToday) {
    debug("Channel::onVideoEnded: logVideoViewedDaily %s", title.c_str());
    m_analyticsLogger->logVideoViewedDaily(title, m_groupId);
  }
  // The viewing has just changed the model, so it is stored now and not left to the next
  // deactivation.
  saveChannelData();
  if (ratio * 100 >= 95) logQuartile(videoId, QUARTILE_TYPE_END);
}

void ChannelCore::onQuartileCuePointReached(std::string const& videoId, std::string const& quartileName) {
  logQuartile(videoId, quartileName);
}

void ChannelCore::logQuartile(std::string const& videoId, std::string const& quartile) {
  debug("Channel::logQuartile: logging quartile %s", quartile.c_str());
  // Sent once without a retry; success and failure are both just logged. These callbacks capture
  // nothing and so do not depend on the core.
  m_requests->logVideoPlaybackProgress(
      videoId, quartile, [] { debug("Channel::logQuartile: logVideoPlaybackProgress succeed"); },
      [] { debug("Channel::logQuartile: logVideoPlaybackProgress failed"); });
}

// --- Page calls and sharing ----------------------------------------------------

void ChannelCore::onLogEvent(std::string const& name, std::map<std::string, std::string> const& params) {
  m_analyticsLogger->logEvent(name, params);
}

void ChannelCore::onAllVideosWatched() { m_analyticsLogger->logAllVideosWatched(m_groupId); }

void ChannelCore::onAllEpisodesWatched() { m_analyticsLogger->logAllEpisodesViewed(m_groupId); }

void ChannelCore::onSharing(VideoInfo const& video) {
  // One dialog at a time: a second request is ignored until releaseSharingView or playVideo has
  // cleared the first.
  if (m_sharingView) return;
  m_sharingRequest.type = 1;
  m_sharingRequest.title = video.marketingName;
  m_sharingRequest.message = SHARING_MESSAGE;
  m_sharingRequest.imageUrl = video.thumbnailUrl;
  m_sharingRequest.link = video.sharingUrl;
  m_sharingRequest.mention = SHARING_MENTION;
  // The dialog covers the same area as the channel, whose size was stored when the view was
  // created or loaded.
  ChannelConfig::Params const params = m_channelConfig->getParameters();
  m_sharingView.reset(new vnt::SocialSharingView(0, 0, params.width, params.height, m_sharingRequest));
  // Both callbacks use this core directly. The core owns the dialog and resets it in its
  // destructor.
  m_sharingView->setSharingCallback(
      [this] { onSharingStart(); },
      [this](std::vector<vnt::Social::SharingResponse> const& responses) { onSharingComplete(responses); });
  m_analyticsLogger->logSharingViewOpened(SHARING_ENTRY_POINT, video.channelId, video.id, video.title, m_groupId);
}

void ChannelCore::onSharingStart() {
  // The view may have closed while the dialog stayed open.
  if (m_view) m_view->resumeVideoPlayer();
}

void ChannelCore::releaseSharingView() {
  if (!m_sharingView) return;
  // The dialog may be calling us: it goes on the next pass of the queue.
  std::shared_ptr<vnt::SocialSharingView> const dying(m_sharingView.release());
  // The empty function's one task is to hold the dialog until the queue has run it. m_sharingView
  // is already empty by then, so a new dialog can be opened at once.
  lang::event::post(lang::event::RUN, [dying] {});
}

void ChannelCore::onSharingComplete(std::vector<vnt::Social::SharingResponse> const& responses) {
  // The responses may belong to the dialog, which stays alive until the next pass of the queue, so
  // they can still be read below.
  releaseSharingView();
  // Stays true when no response has a status other than 0, which includes an empty list.
  bool cancelled = true;
  std::vector<std::string> all;
  std::vector<std::string> shared;
  std::vector<std::string> failed;
  // Sorts the services by status. With statuses 0, 1 and 2 for three services the sharing is not
  // cancelled: the started event names all three, the complete event the second and the error
  // event the third.
  for (vnt::Social::SharingResponse const& response : responses) {
    std::string const name = vnt::Social::getServiceName(response.service);
    debug("onSharingComplete %d, %s, %s", response.status, name.c_str(), response.toString().c_str());
    if (response.status != 0) cancelled = false;
    if (response.status == 1) shared.push_back(name);
    if (response.status == 2) failed.push_back(name);
    all.push_back(name);
  }
  // The events need the video's data from the view. If it has closed, nothing is logged and there
  // is no player to resume.
  if (!m_view) return;
  VideoInfo const video = m_view->getVideoInfo();
  if (cancelled) {
    m_analyticsLogger->logSharingViewCancelled(SHARING_ENTRY_POINT, video.channelId, video.id, video.title,
                                               m_groupId);
  } else {
    m_analyticsLogger->logSharingStarted(SHARING_ENTRY_POINT, all, video.channelId, video.id, video.title, m_groupId,
                                         0, false);
  }
  // Completion and error are tested apart, because one sharing can succeed on one service and fail
  // on another and then sends both events.
  if (!shared.empty())
    m_analyticsLogger->logSharingComplete(SHARING_ENTRY_POINT, shared, video.channelId, video.id, video.title,
                                          m_groupId, 0, false);
  if (!failed.empty())
    m_analyticsLogger->logSharingError(SHARING_ENTRY_POINT, failed, video.channelId, video.id, video.title,
                                       m_groupId);
  // Resumes the player on every outcome that gets this far, a cancelled sharing included.
  lang::Ptr<ChannelView> const view = m_view;
  view->resumeVideoPlayer();
}

}  // namespace channel
