/*
 * Forwards the game's calls to one implementation object, which the constructor builds and the
 * destructor releases instead of deleting. Login by method takes one of two routes: a method
 * without a social service runs the session login on a worker, while a social one waits for the
 * provider's completion call and then finishes on a worker. Both routes carry a call record that
 * accepts a single answer, so the first of success or failure is what the game hears. The profile
 * getters read the host's copy and belong on the host's thread.
 */
#include "vnt/Identity.h"

#include <exception>

#include "identity/IdentityImpl.h"
#include "identity/IdentityStatus.h"
#include "identity/SocialNetworkLoginProvider.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/Thread.h"
#include "vnt/AccountUUID.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/IdentityLevel1.h"
#include "vnt/IdentityUtils.h"
#include "vnt/Social.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace vnt {

namespace {

char const* const SOCIAL_LOGIN_FAILED = "Failed to login";

// Worker body after a successful network authentication: fetch the player's own
// profile with the new token, keep the tokens, then report. Avatars come after the
// profile and never fail the login, so profile and tokens are kept together.
void completeSocialLogin(identity::IdentityImpl* impl, Tokens const& tokens, Identity::LoginSuccess const& onSuccess,
                         identity::IdentityImpl::LoginCallPtr const& call) {
  try {
    // Copied before the fetch replaces it: the account rule below compares the earlier shared id
    // and status with the new profile.
    UserProfile const before = impl->copyUserProfile();
    impl->fetchUserProfileForLogin(tokens.getAccessToken());
    impl->updateTokens(tokens);
    identity::applyAccountUuidRule(before.getSharedAccountId(), identity::statusOf(before), impl->copyUserProfile());
    lang::event::post(identity::Events::CIRRANT_LOGIN);
    impl->answerSuccess(call, onSuccess);
  } catch (Exception const& e) {
    // Listeners get the exception's own status but the callback gets the fixed code: a 503 is
    // posted as 503 and answered as ERROR_OTHER.
    lang::event::post(identity::Events::CIRRANT_LOGIN_ERROR, e.getStatus());
    impl->answerFailure(call, Identity::ERROR_OTHER, SOCIAL_LOGIN_FAILED);
  } catch (std::exception const& e) {
    // A profile reply that is not JSON, say: nothing may escape a worker.
    LANG_LOG("Identity", lang::log::PRIORITY_WARNING, "Social login: %s", e.what());
    lang::event::post(identity::Events::CIRRANT_LOGIN_ERROR, -1);
    impl->answerFailure(call, Identity::ERROR_OTHER, SOCIAL_LOGIN_FAILED);
  }
}

}  // namespace

Identity::Identity(Params const& params) : m_impl(nullptr) {
  std::string const channel =
      params.distributionChannel.empty() ? Cloud::getDistributionChannel() : params.distributionChannel;
  VelkoDeviceIdentity* device =
      new VelkoDeviceIdentity(params.serverUrl, params.clientId, params.clientVersion, params.clientSecret,
                              params.locale, channel, params.definition, params.buildId);
  Social* social = Social::getInstance();
  try {
    // The implementation deletes the device in its destructor, which does not run when its
    // constructor throws; the handler below frees the device for that case.
    m_impl = new Impl(device, social);
  } catch (...) {
    delete device;
    throw;
  }
}

Identity::~Identity() { m_impl->release(); }

Identity::Impl::~Impl() = default;

void Identity::login(LoginMethod method, LoginSuccess const& onSuccess, LoginFailure const& onError) {
  // The lambdas capture the implementation, not this: it can outlive the facade while a worker
  // runs or a hold lasts.
  Impl* const impl = m_impl;
  identity::IdentityImpl::LoginCallPtr const call = impl->beginLoginCall(onError);
  Social::Service const service = SocialNetworkLoginProvider::loginMethodToSocialService(method);

  if (service == Social::SERVICE_UNKNOWN) {
    bool const started = impl->startWorker(
        [impl, method, onSuccess, call]() { impl->loginRequest(method, onSuccess, call); });
    if (!started) impl->answerFailure(call, -1, "Unable to start the login");
    return;
  }

  // The social login is held as a worker from here until its completion call; a
  // successful one hands on to the worker that completes it.
  if (!impl->workers().hold()) return;
  impl->getSocialLoginProvider().login(method, [impl, onSuccess, call](bool ok, Tokens const& tokens) {
    // The completing worker starts before the hold ends, so a release in between still finds work
    // pending and defers the delete. A start that fails falls through to the failure answer.
    if (ok && impl->startWorker([impl, tokens, onSuccess, call]() { completeSocialLogin(impl, tokens, onSuccess, call); })) {
      impl->workers().unhold();
      return;
    }
    impl->answerFailure(call, ERROR_OTHER, SOCIAL_LOGIN_FAILED);
    // Ended after the answer, because a released implementation may be deleted once its last hold
    // is gone.
    impl->workers().unhold();
  });
}

void Identity::logout() { m_impl->logout(); }

// Read from the host's copy, so a login finished on a worker shows here only after the update pass
// that copies its profile.
Identity::Status Identity::getStatus() { return identity::statusOf(m_impl->hostProfile()); }

std::string Identity::getSharedAccountId() { return m_impl->hostProfile().getSharedAccountId(); }

std::string Identity::getNickname() { return m_impl->hostProfile().getNickname(); }

std::string Identity::getAvatar(int size) { return m_impl->hostProfile().getAvatar(size); }

UserProfile const& Identity::getUserProfile() { return m_impl->hostProfile(); }

std::string Identity::getConfigurationParameter(std::string const& key) {
  return m_impl->getConfigurationParameter(key);
}

bool Identity::isLoggedIn() { return m_impl->isLoggedIn(); }

std::string Identity::getAccessToken() { return m_impl->getAccessTokenValue(); }

std::string Identity::getServerUrl() { return m_impl->getServerUrl(); }

std::string Identity::getDistributionChannel() { return m_impl->getDistributionChannel(); }

std::string Identity::getSegment() { return m_impl->getSegment(); }

// The implementation itself, still owned by the facade: without a hold, the pointer is not to be
// used once the facade is destroyed.
IdentityBase* Identity::getIdentityBase() { return m_impl; }

IdentityLevel1* Identity::getIdentityLevel1() { return m_impl->getIdentityLevel1(); }

IdentityLevel2* Identity::getIdentityLevel2() { return m_impl; }

}  // namespace vnt
