// The dialog login of vnt::Identity and the provider logins of its implementation.

#include <exception>
#include <utility>

#include "identity/IdentityImpl.h"
#include "identity/IdentityStatus.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "vnt/CirrantLoginUI.h"
#include "vnt/Exception.h"
#include "vnt/LoginProvider.h"
#include "vnt/Tokens.h"
#include "vnt/UpgradeProvider.h"
#include "vnt/UserProfile.h"

namespace vnt {

namespace {

char const* const PROFILE_FETCH_FAILED = "Unable to fetch user profile";
char const* const USER_CANCELLED = "User cancelled login";

// Sorts upgrade failures: a 403 makes upgrade throw VelkoLoginRequiredException, while a 500 is
// passed on unchanged.
bool isResponseStatusLoginRequired(int status) {
  return status == 401 || status == 403 || status == 404 || status == 412;
}

}  // namespace

void Identity::loginWithUI(LoginView view, LoginSuccess const& onSuccess, LoginFailure const& onError) {
  LANG_LOG("", lang::log::PRIORITY_DEBUG, "IdentityImpl::loginWithUI");
  Impl* const impl = m_impl;
  identity::IdentityImpl::LoginCallPtr const call = impl->beginLoginCall(onError);
  // Both callbacks share one call, so a cancel that comes after a success is dropped by its
  // answered flag, and the reverse.
  CirrantLoginUI& dialog = impl->newLoginUI(
      call,
      [impl, onSuccess, call](std::unique_ptr<Tokens> tokens) {
        impl->completeDialogLogin(std::move(tokens), call, onSuccess);
      },
      [impl, call]() { impl->answerFailure(call, ERROR_USER_CANCELLED_LOGIN, USER_CANCELLED); });
  // A view other than VIEW_SIGN_IN opens the registration page.
  dialog.show(view == VIEW_SIGN_IN ? SignIn : Register);
}

namespace identity {

CirrantLoginUI& IdentityImpl::newLoginUI(LoginCallPtr const& call,
                                         std::function<void(std::unique_ptr<Tokens>)> const& onSuccess,
                                         std::function<void()> const& onCancel) {
  // The dialog goes with its requests: its call ends here as if the player had
  // closed it, answered before anything of the new call.
  if (m_loginUICall) answerFailure(m_loginUICall, Identity::ERROR_USER_CANCELLED_LOGIN, USER_CANCELLED);
  m_loginUICall = call;
  // Destroys the old dialog before the new one is built; the next line alone would construct the
  // new one first and have both alive for a moment.
  m_loginUI.reset();
  m_loginUI.reset(new CirrantLoginUI(this, onSuccess, onCancel, SignIn));
  return *m_loginUI;
}

void IdentityImpl::completeDialogLogin(std::unique_ptr<Tokens> tokens, LoginCallPtr const& call,
                                       Identity::LoginSuccess const& onSuccess) {
  if (!tokens) return;
  // Stays -1 for a failure that carries no status.
  int status = -1;
  try {
    // Taken before the fetch, which replaces the profile the account rule has to compare against.
    UserProfile const before = copyUserProfile();
    // Avatars never fail the login: the profile is kept only with its tokens.
    fetchUserProfileForLogin(tokens->getAccessToken());
    updateTokens(*tokens);
    tokens.reset();
    applyAccountUuidRule(before.getSharedAccountId(), statusOf(before), copyUserProfile());
    lang::event::post(Events::CIRRANT_LOGIN);
    answerSuccess(call, onSuccess);
    return;
  } catch (Exception const& e) {
    status = e.getStatus();
  } catch (std::exception const& e) {
    // A profile reply that is not JSON, say: a failure without a status.
    LANG_LOG("Identity", lang::log::PRIORITY_WARNING, "Dialog login: %s", e.what());
  }
  // Unlike the social login, the event and the callback get the same number: a 404 from the fetch
  // reaches both as 404.
  lang::event::post(Events::CIRRANT_LOGIN_ERROR, status);
  answerFailure(call, status, PROFILE_FETCH_FAILED);
}

void IdentityImpl::login(LoginProvider const& provider) {
  // Runs first, so the provider is asked only once the identity holds a session; a failure here
  // throws before the provider is involved.
  login();
  std::unique_ptr<Tokens> const tokens = provider.login(this);
  UserProfile const before = copyUserProfile();
  fetchUserProfileForLogin(tokens->getAccessToken());
  // The rule runs before the new tokens are stored, the reverse of completeDialogLogin, so an
  // exception from it leaves them unstored.
  applyAccountUuidRule(before.getSharedAccountId(), statusOf(before), copyUserProfile());
  updateTokens(*tokens);
  lang::event::post(Events::CIRRANT_LOGIN);
}

void IdentityImpl::upgrade(UpgradeProvider const& provider) {
  try {
    std::unique_ptr<Tokens> const tokens = provider.upgrade(this);
    fetchUserProfileForLogin(tokens->getAccessToken());
    updateTokens(*tokens);
  } catch (Exception const& e) {
    int const status = e.getStatus();
    if (isResponseStatusLoginRequired(status)) {
      lang::event::post(Events::CIRRANT_IDENTITY_UPGRADE_LOGIN_REQUIRED_ERROR, status);
      // Changes the exception's type but keeps its message; the status goes out only with the
      // event above.
      throw VelkoLoginRequiredException(e.what());
    }
    lang::event::post(Events::CIRRANT_IDENTITY_UPGRADE_ERROR, status);
    throw;
  }
  // Outside the try, so it is posted only after the new tokens are stored.
  lang::event::post(Events::CIRRANT_IDENTITY_UPGRADE);
}

}  // namespace identity
}  // namespace vnt
