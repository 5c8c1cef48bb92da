/*
 * Builds the channel service's addresses and runs its requests on workers, reporting the outcome
 * through callbacks. A request method packs its arguments into an exchange and hands it to
 * Work::start, which runs it with the identity held and then posts either the report the exchange
 * returned or the failure callback. The exchanges add the account token to the address; those that
 * contact the service send a GET and treat any status but 200 as an exception. The shared state
 * sits in Work, apart from the requests object, so that a running worker can still use it after
 * that object is gone.
 */
#include "channel/ChannelRequests.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelUtils.h"
#include "core/AnswerOnThrow.h"
#include "core/ServiceWorkers.h"
#include "core/TraceMask.h"
#include "identity/IdentityHold.h"
#include "lang/Assert.h"
#include "lang/AutoreleasePool.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "pf/Locale.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/IdentityBase.h"
#include "vnt/Utils.h"

namespace channel {

namespace {

// The bound of a whole exchange, so that a stalled service holds no worker for good.
int const EXCHANGE_TIME_LIMIT_MS = VNT_SHORT_EXCHANGE_TIME_LIMIT_MS;

// Tasks keep these as bare pointers and use them after the starting call has returned. That works
// because string literals live as long as the program; a temporary string's text would not do.
char const* const FRONT_URL_FAILED = "ChannelRequests::getChannelFrontUrlRequest exception: ";
char const* const NEW_VIDEOS_FAILED = "ChannelRequests::getNewVideosRequest failed: ";
char const* const CONTENT_FAILED = "ChannelRequests::getVideosContentRequest failed: ";
char const* const PLAYBACK_STARTED_FAILED = "Failed to log PlaybackStarted: ";
char const* const PLAYBACK_PROGRESS_FAILED = "Failed to log Playback progress quartile: ";

// Counts Work objects, not ChannelRequests objects, so it stays above zero while a worker of a
// destroyed requests object is still running.
std::atomic<int> s_liveWork(0);

// One path segment: reserved characters encoded, and a segment of dots spelled
// "%2E" so that no client or server resolves it as "." or "..".
std::string pathSegment(std::string const& text) {
  std::string const encoded = vnt::Utils::URLEncode(text);
  // Text with anything besides dots returns here, so "v1.2" keeps its dot, while ".." goes on and
  // becomes "%2E%2E". Empty text passes the test too and comes out empty.
  if (encoded.find_first_not_of('.') != std::string::npos) return encoded;
  std::string dots;
  for (size_t i = 0; i < encoded.size(); ++i) dots += "%2E";
  return dots;
}

// The account's token, renewed when it has run out; appended as it is.
std::string withToken(std::string const& url, vnt::IdentityBase* identity) {
  // The address must already have its "?", because the token is joined on with "&". The calls come
  // from inside the exchanges, so a renewal runs on a worker.
  LANG_ASSERT(identity != nullptr);
  return url + "&accessToken=" + identity->getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
}

net::HttpResponse get(std::string const& url) {
  std::unique_ptr<net::HttpRequest> request(vnt::Cloud::allocateHttpRequest());
  request->setConnectionTimeout(vnt::Cloud::requestTimeoutOrDefault());
  net::HttpRequest::Limits const limits = net::HttpRequest::getDefaultLimits();
  // The smaller positive limit wins, and a default of 0 or less counts as no limit. If the bound
  // were 30000 ms, a default of 10000 would give 10000, while 60000 or 0 would give 30000.
  int const total = limits.totalMilliseconds > 0 ? std::min(limits.totalMilliseconds, EXCHANGE_TIME_LIMIT_MS)
                                                 : EXCHANGE_TIME_LIMIT_MS;
  request->setTransferLimits(limits.stallMilliseconds, total);
  return request->get(url);
}

// Only 200 succeeds; any other status fails with the reply's body as its text.
void requireOk(net::HttpResponse const& response) {
  if (response.status != 200) throw vnt::Exception(vnt::trace::cut(response.body), response.status);
}

int newItemsOf(std::string const& body) {
  util::JSON reply;
  reply.parse(body);
  // A reply without a numeric "newItems" means no new videos, whereas text that does not parse
  // throws and ends in the failure callback.
  if (!reply.hasNumber("newItems")) return 0;
  util::JSON const& count = reply.get("newItems");
  // Beyond int the count saturates rather than reading by its low 32 bits.
  double const value = count.getDouble();
  // Compared as double, which holds both int bounds exactly: 3000000000 gives 2147483647, and
  // -3000000000 gives -2147483648.
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return count.getInt();
}

}  // namespace

// What the workers share with the requests object: it outlives the object while
// a worker runs and is deleted on the host's thread after the last one.
struct ChannelRequests::Work {
  Work(std::shared_ptr<ChannelConfig> const& channelConfig, vnt::IdentityBase* identityBase)
      : config(channelConfig), identity(identityBase), workers(vnt::ServiceWorkers::RELEASED, "Channel") {
    ++s_liveWork;
  }
  ~Work() { --s_liveWork; }

  std::string frontUrl() const {
    std::string locale = config->getParameters().locale;
    // The configured locale comes first, then the first preferred language of the device, then the
    // fixed text. `locale` is declared outside the pool's block, so the choice outlives the pool.
    if (locale.empty()) {
      lang::AutoreleasePool pool;
      std::vector<std::string> const preferred = pf::Locale().getPreferedLanguages();
      locale = preferred.empty() ? std::string("en_EN") : preferred.front();
    }
    return config->getFrontUrl() + "?" + config->getCommonRequestParams() + "&locale=" + vnt::Utils::URLEncode(locale);
  }

  std::string newVideosUrl(std::string const& lastTimestamp) const {
    // Converting to a time and back puts timeToString's text in the query instead of the caller's
    // string.
    return config->getBaseUrl() + NEW_VIDEOS_ENDPOINT + "?fromEpoch=" + timeToString(stringToTime(lastTimestamp)) +
           "&" + config->getCommonRequestParams();
  }

  std::string contentUrl(std::string const& videoId, std::string const& channelId) const {
    // Both conditions must hold: gaming video enabled and the channel equal to the configured
    // group. Any other channel uses the general endpoint, even with gaming video enabled.
    bool const gaming = config->isGamingVideoEnabled() && channelId == config->getGroupId();
    std::string url = config->getBaseUrl() + (gaming ? GAME_VIDEOS_CONTENT_ENDPOINT : VIDEOS_CONTENT_ENDPOINT);
    // An empty id adds no segment, and the address then asks for the channel's whole list.
    if (!videoId.empty()) url += "/" + pathSegment(videoId);
    return url + "?" + config->getCommonRequestParams();
  }

  // Runs `exchange` on a worker with the identity held; it returns the success
  // report. Any exception on the way is reported through `onFailure`; a
  // std::exception is logged after `failurePrefix`, anything else goes on.
  void start(char const* failurePrefix, std::function<std::function<void()>()> const& exchange,
             Callback const& onFailure) {
    LANG_ASSERT(onFailure);
    // A plain pointer is enough, because ~ChannelRequests has the Work deleted only after its last
    // worker. The callbacks and the exchange are copied into the task, since start returns without
    // waiting for it.
    Work* const self = this;
    auto const task = [self, failurePrefix, exchange, onFailure] {
      std::function<void()> report;
      auto const failed = [self, &onFailure] { self->workers.post(onFailure); };
      // Catches what the inner handler does not take, such as an exception not derived from
      // std::exception. Calling answered() marks the failure as reported, so a throw from the log
      // line cannot post onFailure a second time.
      bool const exchanged = vnt::answerOnThrow(failed, [&](vnt::CallAnswered& answered) {
        try {
          report = exchange();
        } catch (std::exception const& e) {
          // Answered before the record, which may throw on its way to the kit's log.
          failed();
          answered();
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "%s%s", failurePrefix, e.what());
          return false;
        }
        return true;
      });
      // Posted outside the guarded part, so a throw here does not add a failure callback to a
      // success report.
      if (exchanged) self->workers.post(report);
    };
    // A vnt::Identity on its way out starts nothing; the caller still hears back.
    if (!vnt::startWithIdentity(workers, identity, task)) workers.post(onFailure);
  }

  std::shared_ptr<ChannelConfig> const config;
  vnt::IdentityBase* const identity;
  // Declared last and so destroyed first, while the configuration its tasks read is still there.
  vnt::ServiceWorkers workers;
};

ChannelRequests::ChannelRequests(std::shared_ptr<ChannelConfig> const& config, vnt::IdentityBase* identity)
    : m_work([&config, identity] {
        // The checks run inside the initializer, before any Work exists, so a bad argument throws
        // with nothing to free.
        if (!config) throw vnt::Exception("ChannelRequests::ChannelRequests: Invalid 'config' argument.");
        if (!identity) throw vnt::Exception("ChannelRequests::ChannelRequests: Invalid 'identity' in config.");
        return new Work(config, identity);
      }()) {}

ChannelRequests::~ChannelRequests() {
  // The pointer is copied because the release callback may run after this object is gone;
  // capturing `this` would leave it dangling.
  Work* const work = m_work;
  work->workers.release([work] { delete work; });
}

int ChannelRequests::liveWork() { return s_liveWork.load(); }

std::string ChannelRequests::channelFrontUrl() const { return m_work->frontUrl(); }

std::string ChannelRequests::newVideosURL(std::string const& lastTimestamp) const {
  return m_work->newVideosUrl(lastTimestamp);
}

std::string ChannelRequests::videosContentURL(std::string const& videoId, std::string const& channelId) const {
  return m_work->contentUrl(videoId, channelId);
}

std::string ChannelRequests::getLogPlaybackStartedParam(std::string const& trackingQuery) const {
  // `trackingQuery` goes in unchanged, so it must already be encoded "name=value" text.
  return m_work->config->getCommonRequestParams() + "&" + trackingQuery;
}

std::string ChannelRequests::getLogPlaybackProgressParam(std::string const& videoId, std::string const& event) const {
  // Only the id is encoded; `event` is inserted as given and must already suit a query.
  return "&id=" + vnt::Utils::URLEncode(videoId) + "&event=" + event;
}

void ChannelRequests::getChannelFrontUrl(TextCallback const& onSuccess, Callback const& onFailure) {
  LANG_ASSERT(onSuccess);
  Work* const work = m_work;
  // The front address is read on the worker too: the first read of the
  // configuration may fetch it.
  work->start(
      FRONT_URL_FAILED,
      [work, onSuccess]() -> std::function<void()> {
        // The token is added only here, so the address from channelFrontUrl() comes without it.
        std::string const url = withToken(work->frontUrl(), work->identity);
        return [onSuccess, url] { onSuccess(url); };
      },
      onFailure);
}

void ChannelRequests::getNewVideos(std::string const& lastTimestamp, CountCallback const& onSuccess,
                                   Callback const& onFailure) {
  LANG_ASSERT(onSuccess);
  Work* const work = m_work;
  work->start(
      NEW_VIDEOS_FAILED,
      [work, lastTimestamp, onSuccess]() -> std::function<void()> {
        std::string const url = withToken(work->newVideosUrl(lastTimestamp), work->identity);
        // By now the address contains the account token, so it is logged only through maskUrl.
        LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelRequests::getNewVideosRequest: %s",
                 vnt::trace::maskUrl(url).c_str());
        net::HttpResponse const response = get(url);
        requireOk(response);
        // May throw on an unreadable body, so even a reply with status 200 can end in onFailure.
        int const count = newItemsOf(response.body);
        LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelRequests::getNewVideosRequest: newItems: %d", count);
        return [onSuccess, count] { onSuccess(count); };
      },
      onFailure);
}

void ChannelRequests::getSingleVideoContent(std::string const& videoId, std::string const& channelId,
                                            TextCallback const& onSuccess, Callback const& onFailure) {
  LANG_ASSERT(onSuccess);
  Work* const work = m_work;
  work->start(
      CONTENT_FAILED,
      [work, videoId, channelId, onSuccess]() -> std::function<void()> {
        std::string const url = withToken(work->contentUrl(videoId, channelId), work->identity);
        LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelRequests::getVideosContentRequest: %s",
                 vnt::trace::maskUrl(url).c_str());
        net::HttpResponse response = get(url);
        requireOk(response);
        // std::function copies what it holds, so the body sits behind a shared pointer: passing
        // the report along copies the pointer and not a possibly long text. `response` is not
        // const so that its body can be moved out.
        auto const body = std::make_shared<std::string>(std::move(response.body));
        return [onSuccess, body] { onSuccess(*body); };
      },
      onFailure);
}

void ChannelRequests::getVideosContent(std::string const& channelId, TextCallback const& onSuccess,
                                       Callback const& onFailure) {
  getSingleVideoContent(std::string(), channelId, onSuccess, onFailure);
}

void ChannelRequests::logVideoPlaybackStarted(std::string const& trackingQuery, Callback const& onSuccess,
                                              Callback const& onFailure) {
  LANG_ASSERT(onSuccess);
  Work* const work = m_work;
  // Built on the caller's thread, so the common parameters are those at the time of the call; the
  // base address and the token are read later, on the worker.
  std::string const param = getLogPlaybackStartedParam(trackingQuery);
  work->start(
      PLAYBACK_STARTED_FAILED,
      [work, param, onSuccess]() -> std::function<void()> {
        std::string const url = withToken(work->config->getBaseUrl() + PLAYBACKSTARTED_ENDPOINT + "?" + param,
                                          work->identity);
        net::HttpResponse const response = get(url);
        // Logged before the status check, so that a refused report leaves its status in the log as
        // well.
        LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelAnalyticsLogger::logPlaybackStarted: %s, logging result: %d",
                 vnt::trace::maskUrl(url).c_str(), response.status);
        requireOk(response);
        return onSuccess;
      },
      onFailure);
}

void ChannelRequests::logVideoPlaybackProgress(std::string const& videoId, std::string const& event,
                                               Callback const& onSuccess, Callback const& onFailure) {
  LANG_ASSERT(onSuccess);
  Work* const work = m_work;
  // Unlike the started report, this one leaves out the common parameters. For the id "v1" and the
  // event "e1" the query becomes "?&id=v1&event=e1&accessToken=" followed by the token.
  std::string const param = getLogPlaybackProgressParam(videoId, event);
  work->start(
      PLAYBACK_PROGRESS_FAILED,
      [work, param, onSuccess]() -> std::function<void()> {
        // The query starts with an empty parameter ("?&id="): the service reads it so.
        std::string const url =
            withToken(work->config->getBaseUrl() + PLAYBACK_PROGRESS_ENDPOINT + "?" + param, work->identity);
        net::HttpResponse const response = get(url);
        LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelAnalyticsLogger::logPlaybackProgress %s, logging result: %d",
                 vnt::trace::maskUrl(url).c_str(), response.status);
        requireOk(response);
        // The reply's body is not used, so the caller's callback, which takes no arguments, serves
        // as the report itself.
        return onSuccess;
      },
      onFailure);
}

}  // namespace channel
