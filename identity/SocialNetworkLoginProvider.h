#pragma once

#include <functional>

#include "lang/unique_ptr.h"
#include "vnt/Identity.h"
#include "vnt/Social.h"

namespace vnt {

class IdentityLevel2;
class ServiceWorkers;
class Tokens;

// Turns a social-network login into account tokens: logs the player in to the
// network through the social facade (unless already logged in there), reads the
// network profile, and sends the network's token and user id to the identity
// service ("external/auth") under the account identity.
//
// login runs on the caller's thread up to the facade's answers. The
// authentication request runs on a worker of the kit given at construction (the
// identity's, released policy), which calls the completion back; other failures
// call back on the thread the facade answered on. Exactly one completion call per
// login when the completion is set. The worker uses the identity but never this
// object: the caller keeps the identity alive until the completion has been
// called (the identity holds its kit meanwhile).
class SocialNetworkLoginProvider {
 public:
  // ok, and the tokens (empty on failure).
  typedef std::function<void(bool ok, Tokens const& tokens)> Completion;

  // Neither pointer may be null (throws vnt::Exception); none is owned. Without
  // `workers`, requests run on workers of their own.
  SocialNetworkLoginProvider(IdentityLevel2* identity, Social* social, ServiceWorkers* workers = nullptr);
  SocialNetworkLoginProvider(SocialNetworkLoginProvider const& other);
  SocialNetworkLoginProvider& operator=(SocialNetworkLoginProvider const& other);
  ~SocialNetworkLoginProvider();

  void login(Identity::LoginMethod method, Completion const& callback);

  // LOGIN_KAKAO_TALK 6, LOGIN_FACEBOOK 1, LOGIN_PLATFORM_ID 5, LOGIN_SINA_WEIBO 2,
  // anything else SERVICE_UNKNOWN.
  static Social::Service loginMethodToSocialService(Identity::LoginMethod method);

  class Impl;

 private:
  lang::unique_ptr<Impl> m_impl;
};

}  // namespace vnt
