#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/ServiceWorkers.h"
#include "lang/unique_ptr.h"
#include "vnt/Identity.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/UserProfile.h"

namespace vnt {

class CirrantLoginUI;
class Configuration;
class LoginProvider;
class Social;
class SocialNetworkLoginProvider;
class Tokens;
class UpgradeProvider;
class UserProfileRequest;
class VelkoDeviceIdentity;

namespace identity {

// The account identity behind every vnt::Identity: signs the player in against
// the session service ("/session/1/apps/<client id>/sessions") with the device's
// login form and the stored refresh token, and keeps the tokens, the profile and
// the server configuration of the reply.
//
// Lifetime: the owner never deletes this object; it calls release(). Workers:
// released (core/ServiceWorkers.h): work handed to other threads runs on the
// kit's workers or is held (workers().hold()); once released, the object drops
// its queued callbacks and queues no more. It is deleted on the host's thread:
// by release() when no worker runs, else in the update pass after its last
// worker ended.
class IdentityImpl : public IdentityLevel2 {
 public:
  // Takes over `device`; `social` is not owned.
  IdentityImpl(VelkoDeviceIdentity* device, Social* social);

  // The session login, blocking: returns at once when an access token is held.
  // Holds the token mutex for the whole exchange and its one retry after a 401.
  // Throws vnt::Exception with the HTTP status (or -1) on failure.
  void login() override;
  // Logs out of the connected social network, then the account; posts
  // CIRRANT_LOGOUT.
  void logout() override;
  std::string getServerUrl() const override;
  std::string getDistributionChannel() const override;
  std::string getRefreshTokenName() const override;
  // Always throws VelkoLoginRequiredException: only the session login gets tokens.
  void retrieveTokens() override;

  // Signs in with tokens a login front-end obtains, blocking on the caller's
  // thread: the session login first, then the provider's login, the profile
  // fetched with the new token, the account-UUID rule, the tokens stored and
  // CIRRANT_LOGIN posted. Exceptions pass to the caller.
  void login(LoginProvider const& provider);
  // Upgrades the account through the provider, blocking: the profile fetched
  // with the new token, the tokens stored, CIRRANT_IDENTITY_UPGRADE posted. A
  // refusal with 401, 403, 404 or 412 posts the login-required event and throws
  // VelkoLoginRequiredException; other failures post the upgrade error and pass on.
  void upgrade(UpgradeProvider const& provider);

  // One login call (`login` with a method, or `loginWithUI`): it answers once,
  // with success or failure, whichever comes first; later answers are dropped.
  struct LoginCall {
    explicit LoginCall(Identity::LoginFailure const& failure) : onError(failure) {}
    Identity::LoginFailure const onError;
    bool answered = false;  // under m_failureLock
  };
  typedef std::shared_ptr<LoginCall> LoginCallPtr;

  // Starts a login call and makes it the current one (host's thread). An earlier
  // call whose work goes on keeps its own answer.
  LoginCallPtr beginLoginCall(Identity::LoginFailure const& onError);
  // Answers `call` unless it has answered: queues the success or the failure
  // callback for the host's thread. Any thread.
  void answerSuccess(LoginCallPtr const& call, Identity::LoginSuccess const& onSuccess);
  void answerFailure(LoginCallPtr const& call, int code, std::string const& message);

  // The login dialog of loginWithUI for `call`: replaces the current one
  // (deleting it, which aborts its requests; its unanswered call answers as
  // cancelled) and returns the new one. Host's thread.
  CirrantLoginUI& newLoginUI(LoginCallPtr const& call,
                             std::function<void(std::unique_ptr<Tokens>)> const& onSuccess,
                             std::function<void()> const& onCancel);
  // The dialog's success on the host's thread: fetches the profile with the
  // dialog's token (blocking), stores the tokens, applies the account-UUID rule,
  // posts CIRRANT_LOGIN and answers `call` with `onSuccess`; a failed fetch posts
  // CIRRANT_LOGIN_ERROR and answers it with a failure of its status.
  void completeDialogLogin(std::unique_ptr<Tokens> tokens, LoginCallPtr const& call,
                           Identity::LoginSuccess const& onSuccess);

  // The worker body of an automatic or guest login call.
  void loginRequest(Identity::LoginMethod method, Identity::LoginSuccess const& onSuccess, LoginCallPtr const& call);
  // The session login's own report of a 400, 403 or 412: to the call whose
  // worker runs the login, else (a token renewal) to the current call if it has
  // not answered yet. A call that answered, success included, hears nothing
  // more: a renewal refused later reaches the game as CIRRANT_LOGIN_ERROR only.
  // The caller holds the token mutex.
  void callOnFailure(int code, std::string const& message);

  std::string getConfigurationParameter(std::string const& key);

  // The profile the game reads, on the host's thread only. Logins replace the held
  // profile on workers; the new one is copied in here on the host's thread, in the
  // update pass before the login's own callbacks (at once when the change is made
  // on the host's thread). The object stays the same for the identity's lifetime,
  // so references handed out remain valid.
  UserProfile& hostProfile() { return m_hostProfile; }

  VelkoDeviceIdentity* getDeviceIdentity() const { return m_device; }
  Social* getSocial() const { return m_social; }
  // Created on the first social login; owned. Host's thread.
  SocialNetworkLoginProvider& getSocialLoginProvider();
  // The profile search of getUserProfiles, made on first use; owned. Host's
  // thread (it listens to events); its blocking search may run on workers.
  UserProfileRequest& getUserProfileRequest();

  ServiceWorkers& workers() { return m_workers; }
  // Runs `task` on a worker; false (and nothing runs) once released or when no
  // thread can be made.
  bool startWorker(std::function<void()> const& task);
  // Queues `fn` for the host's thread unless released.
  void post(std::function<void()> const& fn) { m_workers.post(fn); }
  // Ends the owner's use: drops every queued callback, then deletes the object
  // now or after its last worker.
  void release();

  // Live objects of this class, for tests of the deferred delete.
  static int instanceCount();

 protected:
  // Only release() and the last worker delete the object.
  ~IdentityImpl() override;

  void userProfileChanged() override;

 private:
  void syncHostProfile();

  // The exchange itself; the caller holds the token mutex.
  void sessionLogin();

  VelkoDeviceIdentity* m_device;  // owned
  LoginCallPtr m_loginCall;     // the latest login call; under m_failureLock
  LoginCallPtr m_sessionCall;   // the call whose worker runs the session login; under the token mutex
  LoginCallPtr m_loginUICall;   // the call of m_loginUI; host's thread
  std::mutex m_failureLock;     // workers answer while the host logs in anew
  lang::unique_ptr<SocialNetworkLoginProvider> m_socialLoginProvider;
  lang::unique_ptr<UserProfileRequest> m_userProfileRequest;
  std::unique_ptr<CirrantLoginUI> m_loginUI;  // host's thread; deleted before the release
  Social* m_social;
  Configuration* m_configuration;  // owned
  bool m_noRefreshTokenSent;       // under the token mutex
  bool m_refreshTokenRefused;      // under the token mutex; during the repeat after a 401

  std::thread::id const m_hostThread;  // the thread that built the identity
  UserProfile m_hostProfile;           // host's thread only
  std::atomic<bool> m_hostProfileSyncQueued;

  ServiceWorkers m_workers;  // released
};

}  // namespace identity

// The facade's implementation object is the account identity itself.
class Identity::Impl : public identity::IdentityImpl {
 public:
  Impl(VelkoDeviceIdentity* device, Social* social) : identity::IdentityImpl(device, social) {}

 protected:
  ~Impl() override;
};

}  // namespace vnt
