#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lang/Event.h"

namespace vnt {

class IdentityBase;
class IdentityLevel1;
class IdentityLevel2;
class User;
class UserProfile;

// The signed-in player, as the game and every other service see it. The game
// builds one from its Params (after vnt::Application::initialize), logs the player
// in, and hands the identity to the other services, which sign their requests
// with getIdentityBase().
//
// Threads: every operation belongs to the host's thread. Logins and the account
// requests return at once; their network work runs on workers (released policy),
// and every callback to the game runs later on the host's thread, inside
// vnt::Application::update. The workers keep the identity's implementation alive:
// destroying the identity returns at once, drops every callback not yet run, and
// the implementation is freed when its last worker ends.
class Identity {
 public:
  struct Params {
    std::string serverUrl;
    std::string clientId;
    std::string clientVersion;
    std::string clientSecret;  // signs the device login only; never sent or logged
    std::string locale;
    std::string distributionChannel;  // empty: the platform's
    std::string definition;
    std::string buildId;
  };

  // Any int is a value of the two types below: scripts pass numbers unchecked.
  enum LoginMethod : int {
    LOGIN_AUTO = 0,
    LOGIN_GUEST = 1,
    LOGIN_KAKAO_TALK = 2,
    LOGIN_FACEBOOK = 3,
    LOGIN_PLATFORM_ID = 4,
    LOGIN_SINA_WEIBO = 5
  };

  enum LoginView : int { VIEW_SIGN_UP = 0, VIEW_SIGN_IN = 1 };

  enum ErrorCode {
    ERROR_USER_CANCELLED_LOGIN = 1,
    ERROR_ACCOUNT_INVALID = 2,        // HTTP 401 or 403
    ERROR_ACCOUNT_NOT_CONFIRMED = 3,  // HTTP 412
    ERROR_INVALID_CLIENT = 4,         // HTTP 400 on the session login
    ERROR_OTHER = 5
  };

  enum Status { USER_GUEST = 0, USER_REGISTERED = 1, USER_NOT_AVAILABLE = 2 };

  typedef std::function<void()> LoginSuccess;
  // (code, message): an ErrorCode where the road maps the HTTP status, otherwise
  // the HTTP status, or -1 when no reply arrived or it could not be read.
  typedef std::function<void(int code, std::string const& message)> LoginFailure;
  typedef std::function<void()> UnregisterSuccess;
  typedef std::function<void(int code, std::string const& message)> UnregisterFailure;
  typedef std::function<void(std::vector<User> const& users)> UserProfilesSuccess;
  typedef std::function<void(int status, std::string const& message)> UserProfilesFailure;
  typedef std::function<void(bool valid, std::string const& message)> NicknameSuccess;
  typedef std::function<void(std::string const& message)> NicknameFailure;
  typedef std::function<void(std::string token)> AccessTokenSuccess;
  typedef std::function<void(ErrorCode code, std::string const& message)> AccessTokenFailure;

  class Impl;

  // Builds the device identity from the Params and takes the social facade.
  explicit Identity(Params const& params);
  virtual ~Identity();
  Identity(Identity const&) = delete;
  Identity& operator=(Identity const&) = delete;

  // Automatic and guest logins run the session login on a worker; the social
  // methods log in to the network first. The failure callback is told at most
  // once per call; a newer call's failure callback replaces an older one's.
  void login(LoginMethod method, LoginSuccess const& onSuccess, LoginFailure const& onError);
  // Signs the player in through the login and registration dialog (on Linux the
  // non-visual one): VIEW_SIGN_IN opens the sign-in view, any other value the
  // registration. Replaces a dialog still open. Cancelling reaches `onError` with
  // ERROR_USER_CANCELLED_LOGIN, "User cancelled login"; a profile fetch that
  // fails after the dialog's login reaches it with the HTTP status (or -1) and
  // "Unable to fetch user profile". The profile fetch blocks the host's thread.
  void loginWithUI(LoginView view, LoginSuccess const& onSuccess, LoginFailure const& onError);
  // Logs out of the connected network and the account, at once.
  void logout();
  // Unlinks the logged-in social network from the account, then logs out.
  void unregister(UnregisterSuccess const& onSuccess, UnregisterFailure const& onError);

  // The profile readers below read the identity's profile as the host's thread
  // sees it: a login's new profile is put in place inside vnt::Application::update,
  // before the login's callbacks, so they may be called in any frame.
  Status getStatus();
  std::string getSharedAccountId();
  std::string getNickname();
  std::string getAvatar(int size);
  // The profile held for the host's thread: the same object for the identity's
  // lifetime, its content replaced by logins (see above).
  UserProfile const& getUserProfile();
  // Other players' public profiles. Both callbacks must be set; a call without
  // them is ignored with a log line.
  void getUserProfiles(std::vector<std::string> const& accountIds, UserProfilesSuccess const& onSuccess,
                       UserProfilesFailure const& onError);
  // Both callbacks must be set; a call without them is ignored with a log line.
  void validateNickname(std::string const& nickname, bool checkUnique, NicknameSuccess const& onSuccess,
                        NicknameFailure const& onError);
  std::string getConfigurationParameter(std::string const& key);
  // A valid access token, logging in first when needed. Nothing happens without
  // a success callback.
  void fetchAccessToken(AccessTokenSuccess const& onSuccess, AccessTokenFailure const& onError);

  bool isLoggedIn();
  // The access token held now, without network work.
  std::string getAccessToken();
  std::string getServerUrl();
  std::string getDistributionChannel();
  std::string getSegment();

  IdentityBase* getIdentityBase();
  IdentityLevel1* getIdentityLevel1();
  IdentityLevel2* getIdentityLevel2();

 private:
  Impl* m_impl;
};

namespace identity {
namespace Events {

// Posted with lang::event::post: listeners run on the host's thread inside
// vnt::Application::update.
extern lang::event::Event<void()> CONFIGURATION_UPDATE;  // never posted
extern lang::event::Event<void()> CIRRANT_LOGIN;
extern lang::event::Event<void(int)> CIRRANT_LOGIN_ERROR;  // the HTTP status, or -1
extern lang::event::Event<void()> CIRRANT_LOGOUT;
extern lang::event::Event<void()> CIRRANT_IDENTITY_UPGRADE;
extern lang::event::Event<void(int)> CIRRANT_IDENTITY_UPGRADE_ERROR;
extern lang::event::Event<void(int)> CIRRANT_IDENTITY_UPGRADE_LOGIN_REQUIRED_ERROR;

}  // namespace Events
}  // namespace identity

}  // namespace vnt
