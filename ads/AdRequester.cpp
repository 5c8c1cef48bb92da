/*
 * Sends a placement's ad and tracking requests and posts what came of them as events. fetch()
 * claims REQUESTING under the mutex, sends the form and ends in READY or FAILED. The four send
 * functions go through sendTrackingEvent(), which leaves the state alone and posts a tracking
 * result instead. Both paths use post() and the shared header lines, so a cookie from one
 * placement's reply goes out with later requests of the others.
 */
#include "ads/AdRequester.h"

#include <exception>
#include <mutex>

#include "ads/AdReplies.h"
#include "ads/AdSupport.h"
#include "ads/AdsRequest.h"
#include "ads/Config.h"
#include "ads/Utils.h"
#include "core/AnswerOnThrow.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/UniqueDeviceIdentifier.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "Ads/Ad";
char const* const USER_AGENT_HEADER = "User-Agent: ";
char const* const SET_COOKIE_HEADER = "Set-Cookie";
char const* const SESSION_COOKIE = "cirrant-session=";

// The header lines every requester of the process shares.
struct SharedHeaders {
  std::mutex mutex;
  std::string userAgent;      // guarded by mutex; "" until a requester fills it
  std::string sessionCookie;  // guarded by mutex; "" until a reply sets it, never cleared
};

SharedHeaders& sharedHeaders() {
  // The object is allocated once and not deleted, so a request still running on a worker while the
  // process exits finds the mutex alive.
  static SharedHeaders* const s_headers = new SharedHeaders;
  return *s_headers;
}

// The first nonempty line stays for the life of the process. When the platform has a user agent
// but gives an empty text, the field stays empty and the next requester's constructor asks again.
void initializeUserAgentString() {
  SharedHeaders& shared = sharedHeaders();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.userAgent.empty()) return;
  if (!AdSupport::providesUserAgent()) {
    shared.userAgent = USER_AGENT_HEADER;  // an empty value: no User-Agent goes out
    return;
  }
  std::string const agent = AdSupport::userAgentString();
  if (!agent.empty()) shared.userAgent = USER_AGENT_HEADER + agent;
}

// Keeps the ads service's session cookie from a successful reply's header lines.
void readCookie(net::HttpResponse const& response) {
  for (std::string const& line : response.headers) {
    if (!utils::startsWith(line, SET_COOKIE_HEADER)) continue;
    size_t const start = line.find(SESSION_COOKIE, std::char_traits<char>::length(SET_COOKIE_HEADER));
    if (start == std::string::npos) continue;
    size_t const end = line.find(';', start);
    if (end == std::string::npos) continue;
    SharedHeaders& shared = sharedHeaders();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.sessionCookie = "Cookie: " + line.substr(start, end - start);
  }
}

// `account` empty: under whoever is signed in (or the device).
net::HttpResponse post(Config const& config, AdsRequest const& request, std::string const& account = std::string()) {
  AccountBoundIdentity identity(*config.identityBase(), account, "The account that earned the reward left");
  HttpCloudClient client;
  return client.post(identity, request, IdentityBase::AccessTokenRetrievalMode(1), false);
}

}  // namespace

AdRequester::AdRequester(std::string const& placement, Config& config)
    : m_placement(placement), m_config(config), m_state(UNKNOWN) {
  initializeUserAgentString();
}

AdRequester::~AdRequester() = default;

// The answer can be ahead of what the host's thread has handled: the state changes on the worker
// at once, while its event still waits in the queue.
AdRequester::State AdRequester::state() const {
  lang::Mutex::Lock lock(m_mutex);
  return m_state;
}

std::string AdRequester::userAgent() {
  SharedHeaders& shared = sharedHeaders();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.userAgent;
}

char const* AdRequester::stateName(State state) {
  switch (state) {
    case UNKNOWN: return "UNKNOWN";
    case REQUESTING: return "REQUESTING";
    case READY: return "READY";
    case FAILED: return "FAILED";
  }
  return "UNKNOWN";
}

// The lines are copied under the lock and added after it, which keeps the lock short. A bare
// "User-Agent: " is not empty, so it is added as well.
void AdRequester::addCommonHeaders(AdsRequest& request) {
  SharedHeaders& shared = sharedHeaders();
  std::string cookie;
  std::string userAgent;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    cookie = shared.sessionCookie;
    userAgent = shared.userAgent;
  }
  if (!cookie.empty()) request << cookie;
  if (!userAgent.empty()) request << userAgent;
}

// Setting the present state again posts nothing, so listeners see real changes. The event is
// posted while the caller still holds m_mutex, which keeps the events in the order of the states.
void AdRequester::changeState(State state, Properties const& properties) {
  if (state == m_state) return;
  m_state = state;
  lang::event::post(m_stateChanged, m_placement, state, properties);
}

// Claims the requester by moving to REQUESTING, builds and sends the form, then reads the reply.
// The mutex is held for the state changes alone and not during the network call, so state() can be
// asked from the host's thread meanwhile.
void AdRequester::fetch(int width, int height, bool usePassback) {
  using lang::string::to_string;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Fetching configuration for %s", m_placement.c_str());
  {
    lang::Mutex::Lock lock(m_mutex);
    if (m_state == REQUESTING) return;
    changeState(REQUESTING, Properties());
  }
  // Whatever leaves the request, the placement leaves REQUESTING before it goes
  // on; otherwise every later fetch would return at once.
  auto const fail = [this] {
    lang::Mutex::Lock lock(m_mutex);
    changeState(FAILED, Properties());
  };
  answerOnThrow(fail, [&](CallAnswered& answered) {
    net::HttpResponse response;
    try {
      m_config.initStaticTargetingParams();
      FormData form = m_config.commonRequestData(m_placement);
      form.append("ctx", m_placement);
      if (usePassback) {
        // The next passback is taken once and cleared. If a reply names "a", a fetch with
        // usePassback sends "pi" as "a"; a plain refetch after that sends "a" again, as m_passback
        // is unchanged. Moving on when no next one is known empties m_passback, and the chain
        // starts over without "pi".
        m_passback = m_nextPassback;
        m_nextPassback.clear();
      }
      if (!m_passback.empty()) {
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "using passback: %s", m_passback.c_str());
        form.append("pi", m_passback);
      }
      if (width > 0 && height > 0) {
        form.append("vw", to_string(width));
        form.append("vh", to_string(height));
      }
      AdsRequest request("ad");
      request << FormDataBody(form);
      addCommonHeaders(request);
      response = post(m_config, request);
      readCookie(response);
    } catch (std::exception const& e) {
      fail();
      answered();
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s failed: %s", m_placement.c_str(), e.what());
      return;
    }
    try {
      Properties const properties = readAdProperties(response.body);
      auto const passback = properties.find("passback");
      // Replaced by every reply that parses, also one without a passback, so an old value cannot
      // be used after a newer reply ended the chain.
      m_nextPassback = passback == properties.end() ? std::string() : passback->second;
      // A reply without "type" carries no ad and gives FAILED. Its properties are still posted,
      // which is how "nextAvailableSeconds" reaches the placement's retry timer.
      bool const isAd = properties.count("type") > 0;
      auto const category = properties.find("category");
      if (isAd && category != properties.end() && category->second == "direct-ad") m_config.incrementSessionDepth();
      // The lock ends with the try block, so fail() in the handler below can take the mutex again
      // if changeState() throws.
      lang::Mutex::Lock lock(m_mutex);
      changeState(isAd ? READY : FAILED, properties);
    } catch (std::exception const& e) {
      fail();
      answered();
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s failed: %s", m_placement.c_str(), e.what());
    }
  });
}

void AdRequester::sendImpressionImage(std::string const& adId, std::string const& account) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Sending track/image for %s, adId=%s", m_placement.c_str(), adId.c_str());
  sendTrackingEvent("track/image", "adId", adId, -1, account);
}

// Image and video clicks share the path "track/link". The manager ignores results for that path,
// so a click cannot settle a reward that waits for its impression.
void AdRequester::sendClickImage(std::string const& linkId) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Sending track/link for %s, linkId=%s", m_placement.c_str(), linkId.c_str());
  sendTrackingEvent("track/link", "linkId", linkId, -1);
}

void AdRequester::sendImpressionVideo(std::string const& adId, int percent, std::string const& account) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Sending track/video for %s, completed=%d%%", m_placement.c_str(), percent);
  sendTrackingEvent("track/video", "adId", adId, percent, account);
}

void AdRequester::sendClickVideo(std::string const& linkId, int percent) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Sending track/link for %s, completed=%d%%", m_placement.c_str(), percent);
  sendTrackingEvent("track/link", "linkId", linkId, percent);
}

// Builds the form, sends it and posts a single result for it. An empty id returns before that with
// no result, so nothing waiting for one is told. A percent of -1 means the event has no progress,
// and the field is left out.
void AdRequester::sendTrackingEvent(std::string const& path, std::string const& key, std::string const& id,
                                    int percent, std::string const& account) {
  using lang::string::to_string;
  if (id.empty()) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s called with an empty id", path.c_str());
    return;
  }
  net::HttpResponse response;
  try {
    FormData form;
    form.append("ctx", m_placement);
    form.append("did", UniqueDeviceIdentifier::getIdentifier());
    form.append(key, id);
    if (percent != -1) form.append("percentComplete", to_string(percent));
    Properties cs = Config::staticParams();
    {
      lang::Mutex::Lock lock(m_mutex);
      cs.insert(m_trackingParams.begin(), m_trackingParams.end());  // static keys keep their values
    }
    // Assigned rather than inserted, so the real screen size replaces a "width" or "height" that
    // came with the other parameters.
    cs["width"] = to_string(m_config.screenWidth());
    cs["height"] = to_string(m_config.screenHeight());
    form.append("cs", util::toJSON(cs).toString(false));
    AdsRequest request(path);
    request << FormDataBody(form);
    addCommonHeaders(request);
    response = post(m_config, request, account);
  } catch (std::exception const& e) {
    // A placement with a reward pending turns this false into REWARD_FAILED.
    lang::event::post(m_trackingResult, m_placement, path, false, std::string());
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s for %s failed: %s", path.c_str(), m_placement.c_str(), e.what());
    return;
  }
  bool unreadable = false;
  std::string const voucherId = readVoucherId(response.body, unreadable);
  if (unreadable) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "There are no JSON data in server response, voucher id is empty");
  }
  // The result is a success even when the reply was unreadable: the request went through, and the
  // voucher id is just empty.
  lang::event::post(m_trackingResult, m_placement, path, true, voucherId);
  readCookie(response);
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s for %s handled", path.c_str(), m_placement.c_str());
}

// Replaces the whole set; keys given earlier and missing from the new map are gone. A request that
// has already copied the old set is not affected.
void AdRequester::setTrackingParams(Properties const& params) {
  lang::Mutex::Lock lock(m_mutex);
  m_trackingParams = params;
}

std::string AdRequester::sessionCookieForTesting() {
  SharedHeaders& shared = sharedHeaders();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.sessionCookie;
}

void AdRequester::resetSessionCookieForTesting() {
  SharedHeaders& shared = sharedHeaders();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.sessionCookie.clear();
}

}  // namespace ads
}  // namespace vnt
