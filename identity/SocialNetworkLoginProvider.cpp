/*
 * Chains network sign-in, profile fetch and token exchange into one login. The first two steps
 * continue in callbacks of the social facade; the last runs in loginRequest on a worker. A step
 * that fails ends the chain through fail, so the later ones do not start. The public class only
 * checks its arguments and forwards to Impl, which keeps no state about a login in progress: that
 * travels in the captured callbacks.
 */
#include "identity/SocialNetworkLoginProvider.h"

#include <exception>

#include "core/JsonAccessParser.h"
#include "core/ServiceWorkers.h"
#include "lang/Log.h"
#include "lang/WorkerThreads.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/IdentityUtils.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Tokens.h"

namespace vnt {

// Holds just three unowned pointers, so the implicit copy operations are enough for copying the
// provider.
class SocialNetworkLoginProvider::Impl {
 public:
  Impl(IdentityLevel2* identity, Social* social, ServiceWorkers* workers)
      : m_identity(identity), m_socialManager(social), m_workers(workers) {}

  void login(Identity::LoginMethod method, Completion const& callback);
  void onGetUserProfile(Social::GetUserProfileResponse const& answer, Completion const& callback);
  // Worker body; takes the identity, not this object, which may be gone by then.
  static void loginRequest(IdentityLevel2* identity, Social::GetUserProfileResponse answer, Completion callback);
  static IdentityRequest makeLoginRequest(Social::GetUserProfileResponse const& answer);

  IdentityLevel2* m_identity;
  Social* m_socialManager;
  ServiceWorkers* m_workers;
};

namespace {

// Failures carry empty tokens and no reason; an unset completion is skipped.
void fail(SocialNetworkLoginProvider::Completion const& callback) {
  if (callback) callback(false, Tokens());
}

}  // namespace

void SocialNetworkLoginProvider::Impl::login(Identity::LoginMethod method, Completion const& callback) {
  Social::Service const service = loginMethodToSocialService(method);
  // The facade is configured for this one network before it is asked about it. A login method
  // without a network arrives here as SERVICE_UNKNOWN and is still passed on, not rejected.
  m_socialManager->configure(std::vector<Social::Service>(1, service));
  // Captures this object, so it must still exist when the facade delivers the profile; only the
  // worker stage is independent of it.
  Social::UserProfileCallback const onProfile = [this, callback](Social::GetUserProfileResponse const& answer) {
    onGetUserProfile(answer, callback);
  };
  // A player already logged in to the network skips the sign-in and goes straight to the profile.
  if (m_socialManager->isLoggedIn(service)) {
    m_socialManager->getUserProfile(service, onProfile);
    return;
  }
  Social* const social = m_socialManager;
  m_socialManager->login(service, [social, service, onProfile, callback](bool ok, std::string const&) {
    if (ok)
      social->getUserProfile(service, onProfile);
    else
      fail(callback);
  });
}

void SocialNetworkLoginProvider::Impl::onGetUserProfile(Social::GetUserProfileResponse const& answer,
                                                        Completion const& callback) {
  if (answer.status != Social::Response::STATUS_SUCCESS) {
    fail(callback);
    return;
  }
  IdentityLevel2* const identity = m_identity;
  // The task copies the answer and the callback: both are references here, and the worker may run
  // after this method has returned.
  auto const task = [identity, answer, callback]() { loginRequest(identity, answer, callback); };
  try {
    if (!m_workers) {
      // The worker's function receives an argument that this task has no use for.
      lang::workers::start(nullptr, "Identity", [task](std::function<void()> const&) { task(); });
    } else if (!m_workers->start(task)) {
      fail(callback);  // the identity is going away
    }
  } catch (std::exception const& e) {
    LANG_LOG("Identity", lang::log::PRIORITY_ERROR, "Social login: %s", e.what());
    // A start that throws must still end in the completion, or the caller would wait for an answer
    // that does not come.
    fail(callback);
  }
}

IdentityRequest SocialNetworkLoginProvider::Impl::makeLoginRequest(Social::GetUserProfileResponse const& answer) {
  util::JSON attributes;
  // Makes attributes a JSON object from the start, so that externalAttributes is sent as an empty
  // object when none of the three values below is present.
  attributes = std::map<std::string, util::JSON>();
  // Empty values are left out, not sent as empty strings: without an appId the object holds just
  // accessToken and userId.
  if (!answer.accessToken.empty()) attributes["accessToken"] = answer.accessToken;
  if (!answer.user.userId.empty()) attributes["userId"] = answer.user.userId;
  if (!answer.appId.empty()) attributes["clientId"] = answer.appId;
  util::JSON body;
  // The provider name is defined per social network, hence the step from service to network first.
  body["provider"] = socialNetworkToProvider(socialServiceToSocialNetwork(answer.service));
  body["externalAttributes"] = attributes;
  IdentityRequest request("external/auth");
  request << JsonBody(body);
  return request;
}

void SocialNetworkLoginProvider::Impl::loginRequest(IdentityLevel2* identity, Social::GetUserProfileResponse answer,
                                                    Completion callback) {
  Tokens tokens;
  try {
    HttpCloudClient client;
    net::HttpResponse const response =
        client.post(*identity, makeLoginRequest(answer), IdentityBase::TOKEN_MODE_ACCOUNT, false);
    // Parsing stays inside the try, so an exception over an unreadable reply counts as a failed
    // login.
    tokens = JsonAccessParser().parse(response.body);
  } catch (std::exception const&) {
    // The reply may carry tokens: neither its text nor the status is passed on.
    // Any failure, not only vnt::Exception, ends in the completion: nothing may
    // escape a worker.
    fail(callback);
    return;
  }
  // Outside the try, so that a completion that throws here is not called a second time through
  // fail.
  if (callback) callback(true, tokens);
}

SocialNetworkLoginProvider::SocialNetworkLoginProvider(IdentityLevel2* identity, Social* social,
                                                       ServiceWorkers* workers) {
  if (!identity) throw Exception("SocialNetworkLoginProvider::SocialNetworkLoginProvider: Invalid 'identity' argument.");
  if (!social) throw Exception("SocialNetworkLoginProvider::SocialNetworkLoginProvider: Invalid 'social' argument.");
  // A null workers is accepted and selects the separately started worker in onGetUserProfile.
  m_impl = lang::unique_ptr<Impl>(new Impl(identity, social, workers));
}

// The copy gets an Impl of its own; a login already under way stays bound to the original's.
SocialNetworkLoginProvider::SocialNetworkLoginProvider(SocialNetworkLoginProvider const& other)
    : m_impl(new Impl(*other.m_impl)) {}

SocialNetworkLoginProvider& SocialNetworkLoginProvider::operator=(SocialNetworkLoginProvider const& other) {
  // Assigns into the existing Impl instead of replacing it, because the callbacks of a pending
  // login hold its address. Such a login, if still waiting for its profile, goes on with the newly
  // assigned identity and workers.
  if (this != &other) *m_impl = *other.m_impl;
  return *this;
}

// Defaulted here because Impl is incomplete in the header, where the pointer could not delete it.
SocialNetworkLoginProvider::~SocialNetworkLoginProvider() = default;

void SocialNetworkLoginProvider::login(Identity::LoginMethod method, Completion const& callback) {
  m_impl->login(method, callback);
}

Social::Service SocialNetworkLoginProvider::loginMethodToSocialService(Identity::LoginMethod method) {
  switch (method) {
    case Identity::LOGIN_KAKAO_TALK: return Social::SERVICE_KAKAO_TALK;
    case Identity::LOGIN_FACEBOOK: return Social::SERVICE_FACEBOOK;
    case Identity::LOGIN_PLATFORM_ID: return Social::SERVICE_PLATFORM;
    case Identity::LOGIN_SINA_WEIBO: return Social::SERVICE_SINA_WEIBO;
    default: return Social::SERVICE_UNKNOWN;
  }
}

}  // namespace vnt
