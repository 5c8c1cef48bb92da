#include "identity/IdentityImpl.h"

#include <atomic>
#include <exception>
#include <optional>

#include "core/IdentityBaseImpl.h"
#include "core/ServerLogger.h"
#include "identity/SocialNetworkLoginProvider.h"
#include "vnt/CirrantLoginUI.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/ScopeExit.h"
#include "lang/Thread.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Configuration.h"
#include "vnt/Exception.h"
#include "vnt/HttpClient.h"
#include "vnt/IdentityUtils.h"
#include "vnt/JsonUserProfileParser.h"
#include "vnt/MainThread.h"
#include "vnt/Request.h"
#include "vnt/Utils.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/Social.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"
#include "vnt/UserProfileRequest.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace vnt {
namespace identity {

namespace {

char const* const TAG = "Identity";
char const* const REFRESH_TOKEN_NAME = "VelkoIdentityRefreshToken";
char const* const PROFILE_CACHE_PREFIX = "CloudUserProfile_";

std::atomic<int> s_instances(0);

// A session reply that could not be read: nothing of it has been kept.
struct InvalidReply {};

}  // namespace

IdentityImpl::IdentityImpl(VelkoDeviceIdentity* device, Social* social)
    : IdentityLevel2(device),
      m_device(device),
      m_social(social),
      m_configuration(nullptr),
      m_noRefreshTokenSent(false),
      m_refreshTokenRefused(false),
      m_hostThread(std::this_thread::get_id()),
      m_hostProfileSyncQueued(false),
      m_workers(ServiceWorkers::RELEASED, TAG) {
  m_configuration = new Configuration(device);
  Application::initialize(std::string(), std::string());
  m_configuration->loadConfigurationFromCache();
  m_hostProfile = copyUserProfile();
  ++s_instances;
}

IdentityImpl::~IdentityImpl() {
  m_loginUI.reset();
  // The process-wide remote logger may sign its uploads with this identity.
  ServerLogger::releaseIdentity(this);
  delete m_configuration;
  m_socialLoginProvider.reset();
  m_userProfileRequest.reset();
  delete m_device;
  --s_instances;
}

int IdentityImpl::instanceCount() { return s_instances.load(); }

std::string IdentityImpl::getServerUrl() const { return m_device->getServerUrl(); }

std::string IdentityImpl::getDistributionChannel() const { return m_device->getDistributionChannel(); }

std::string IdentityImpl::getRefreshTokenName() const { return REFRESH_TOKEN_NAME; }

void IdentityImpl::retrieveTokens() {
  throw VelkoLoginRequiredException("Missing or invalid refresh token, automatic login not available");
}

std::string IdentityImpl::getConfigurationParameter(std::string const& key) { return m_configuration->get(key); }

UserProfileRequest& IdentityImpl::getUserProfileRequest() {
  if (!m_userProfileRequest) m_userProfileRequest = lang::unique_ptr<UserProfileRequest>(new UserProfileRequest(this));
  return *m_userProfileRequest;
}

SocialNetworkLoginProvider& IdentityImpl::getSocialLoginProvider() {
  if (!m_socialLoginProvider)
    m_socialLoginProvider = lang::unique_ptr<SocialNetworkLoginProvider>(new SocialNetworkLoginProvider(this, m_social, &m_workers));
  return *m_socialLoginProvider;
}

// --- session login ---

void IdentityImpl::login() {
  lang::Mutex::Lock lock(getImpl().getLock());
  if (isLoggedIn()) return;
  sessionLogin();
}

void IdentityImpl::sessionLogin() {
  storage::SecureStorage store;
  // Without a stored token this login makes the installation's account: one
  // process at a time, and one that finds the token another just stored signs
  // in with it. Held until the new token is stored (FirstAccountStep).
  std::optional<FirstAccountStep> firstAccount;
  if (!m_refreshTokenRefused && store.get(getRefreshTokenName()).empty()) firstAccount.emplace();
  // The repeat after a refused token sends none, even when a full disk kept it stored.
  std::string const storedToken = m_refreshTokenRefused ? std::string() : store.get(getRefreshTokenName());
  getImpl().updateTokens(Tokens(storedToken, std::string()));

  std::string const url =
      m_device->getServerUrl() + "/session/1/apps/" + Utils::pathSegment(m_device->getClientId()) + "/sessions";
  util::JSON body;
  body["access"] = m_device->getRequestParameters().toJSON();
  std::string const refreshToken = getRefreshTokenValue();
  util::JSON refresh;
  refresh["token"] = refreshToken.empty() ? util::JSON() : util::JSON(refreshToken);
  body["refresh"] = refresh;
  m_noRefreshTokenSent = refreshToken.empty();
  if (!m_noRefreshTokenSent)
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "RefreshToken is available, login as previous user with account id %s",
             copyUserProfile().getAccountId().c_str());

  Request request(url);
  request.setReplyLimit(VNT_REPLY_LIMIT_IDENTITY_BYTES);
  request << JsonBody(body);
  // Quiet: the request carries the refresh token and the reply the player's
  // tokens and profile, none of which belongs in a log.
  net::HttpResponse const response = Cloud::getClientInstance()->post(request, true);
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Session login: POST %s answered %d", url.c_str(), response.status);

  if (response.status == 401) {
    store.set(getRefreshTokenName(), std::string());
    invalidateRefreshToken();
    if (!m_noRefreshTokenSent) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Received an HTTP_UNAUTHORIZED (401) from the server. Retrying without a refresh token...");
      m_refreshTokenRefused = true;
      auto const repeated = lang::ScopeHelper() += [this] { m_refreshTokenRefused = false; };
      login();
      return;
    }
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
             "Received an HTTP_UNAUTHORIZED (401) from the server when no refresh token was provided. If the server "
             "was doing its job properly, this should have never occurred. Throwing default exception...");
  } else if (response.status == 400) {
    callOnFailure(Identity::ERROR_INVALID_CLIENT, "Client credentials are not valid");
  } else if (response.status == 403) {
    callOnFailure(Identity::ERROR_ACCOUNT_INVALID, response.body);
  } else if (response.status == 412) {
    callOnFailure(Identity::ERROR_ACCOUNT_NOT_CONFIRMED, response.body);
  }
  if (response.status != 200) {
    lang::event::post(Events::CIRRANT_LOGIN_ERROR, response.status);
    throw Exception("Login failed: " + response.body, response.status);
  }

  try {
    util::JSON reply;
    try {
      reply.parse(response.body);
    } catch (util::JSON::JSONException const&) {
      throw InvalidReply();
    }
    Tokens tokens;
    UserProfile profile;
    try {
      tokens = Tokens(reply);
      profile = JsonUserProfileParser().parse(reply.get("profile"));
    } catch (util::JSON::JSONException const&) {
      throw InvalidReply();
    }
    // Storing empty tokens would wipe the refresh token and report a login that
    // holds nothing to sign in with.
    if (tokens.getAccessToken().empty() || tokens.getRefreshToken().empty()) throw InvalidReply();
    // Its own vnt::Exception (an unsupported value type) reaches the caller as it is.
    try {
      m_configuration->readConfiguration(reply.get("config"));
    } catch (util::JSON::JSONException const&) {
      throw InvalidReply();
    }
    // The profile before the tokens, as every login: a worker that takes a token
    // for the account it was called for while the profile still names that account
    // gets that account's token (AccountBoundIdentity).
    store.set(std::string(PROFILE_CACHE_PREFIX) + getUserAlias(), reply.get("profile").toString(false));
    setUserProfile(profile);
    updateTokens(tokens);
  } catch (InvalidReply const&) {
    throw Exception("Login failed: Invalid response string", -1);
  }

  lang::event::post(Events::CIRRANT_LOGIN);

  std::string const logLevel = m_configuration->get("device.logLevel");
  if (!logLevel.empty()) ServerLogger::getInstance(this)->startLogging(logLevel);
}

void IdentityImpl::logout() {
  Social::Service const service =
      socialNetworkToSocialService(copyUserProfile().getLoggedInSocialNetwork().socialNetwork);
  if (service != Social::SERVICE_UNKNOWN) m_social->logout(service);
  IdentityLevel2::logout();
  lang::event::post(Events::CIRRANT_LOGOUT);
}

// --- the login worker and the failure report ---

void IdentityImpl::loginRequest(Identity::LoginMethod, Identity::LoginSuccess const& onSuccess,
                                LoginCallPtr const& call) {
  try {
    lang::Mutex::Lock lock(getImpl().getLock());
    // The session login's own reports go to this call, not to a newer one.
    m_sessionCall = call;
    struct Clear {
      LoginCallPtr& call;
      ~Clear() { call.reset(); }
    } const clear{m_sessionCall};
    login();
  } catch (Exception const& e) {
    answerFailure(call, e.getStatus(), e.what());
    return;
  } catch (std::exception const& e) {
    // Nothing may escape a worker; any other failure is one without a status.
    answerFailure(call, -1, e.what());
    return;
  }
  answerSuccess(call, onSuccess);
}

IdentityImpl::LoginCallPtr IdentityImpl::beginLoginCall(Identity::LoginFailure const& onError) {
  LoginCallPtr const call = std::make_shared<LoginCall>(onError);
  std::lock_guard<std::mutex> lock(m_failureLock);
  m_loginCall = call;
  return call;
}

void IdentityImpl::answerSuccess(LoginCallPtr const& call, Identity::LoginSuccess const& onSuccess) {
  {
    std::lock_guard<std::mutex> lock(m_failureLock);
    if (call->answered) return;
    call->answered = true;
  }
  if (onSuccess) post(onSuccess);
}

void IdentityImpl::answerFailure(LoginCallPtr const& call, int code, std::string const& message) {
  {
    std::lock_guard<std::mutex> lock(m_failureLock);
    if (call->answered) return;
    call->answered = true;
  }
  Identity::LoginFailure const onError = call->onError;
  if (onError) post([onError, code, message]() { onError(code, message); });
}

void IdentityImpl::callOnFailure(int code, std::string const& message) {
  LoginCallPtr call = m_sessionCall;
  if (!call) {
    std::lock_guard<std::mutex> lock(m_failureLock);
    call = m_loginCall;
  }
  if (call) answerFailure(call, code, message);
}

// --- the host's copy of the profile ---

void IdentityImpl::userProfileChanged() {
  if (std::this_thread::get_id() == m_hostThread) {
    syncHostProfile();
    return;
  }
  // One copy queued at a time: the copy takes whatever is held when it runs.
  if (m_hostProfileSyncQueued.exchange(true)) return;
  post([this]() {
    m_hostProfileSyncQueued = false;
    syncHostProfile();
  });
}

void IdentityImpl::syncHostProfile() { m_hostProfile = copyUserProfile(); }

// --- workers and release ---

bool IdentityImpl::startWorker(std::function<void()> const& task) {
  try {
    return m_workers.start(task);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Unable to start a worker: %s", e.what());
    return false;
  }
}

void IdentityImpl::release() {
  // Its requests are aborted and joined here, on the host's thread: none of its
  // results or callbacks runs once the game let the identity go.
  m_loginUI.reset();
  m_workers.release([this]() { delete this; });
}

}  // namespace identity
}  // namespace vnt
