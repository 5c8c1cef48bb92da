#pragma once

// SDK-internal: games do not include this header.

#include <memory>
#include <string>

#include "vnt/IdentityBase.h"

namespace io {
class AppDataFileLock;
}

namespace vnt {

class IdentityLevel1;
class Tokens;
class UserProfile;

// The account identity: a player account's tokens on top of a device identity
// (not owned), its refresh token kept in the secure store, and the account's own
// profile with a cached copy of its text and its downloaded avatar images.
//
// Abstract: a subclass names the refresh token's store key and decides what
// happens when no refresh token is usable (retrieveTokens). Token operations may
// run on any thread (account token mutex first, then the device's). The held
// profile is replaced by logins on workers: copyUserProfile and setUserProfile
// may run on any thread and always see a whole profile; the reference of
// getUserProfile is for the thread that fetches or updates the profile. The
// alias and the fetch, update and avatar operations run on one thread at a
// time. The application data folder must be fixed before construction (the
// cached profile is read then).
class IdentityLevel2 : public IdentityBase {
 public:
  explicit IdentityLevel2(IdentityBase* deviceIdentity);
  ~IdentityLevel2() override;

  // Renews the tokens from the stored refresh token through the identity
  // service's refresh method, fetching the own profile on the way. A refresh
  // token the service rejects (403) is removed from the store before
  // retrieveTokens() runs; without a stored token retrieveTokens() runs at once.
  void login() override;
  // Clears the account's and the device's tokens, the stored refresh token and
  // the profile, under the account's token mutex: it waits for a login under
  // way, and no login runs between its steps.
  void logout() override;
  // In TOKEN_MODE_DEVICE_FALLBACK, a VelkoLoginRequiredException of the account
  // login is answered with the device identity's token instead.
  std::string getAccessToken(AccessTokenRetrievalMode mode) override;
  std::string getServerUrl() const override;
  std::string getDistributionChannel() const override;
  std::string getClientId() const override;
  // Also stores the refresh token now held under getRefreshTokenName().
  void updateTokens(Tokens const& tokens) override;

  // The held profile itself: not to be read while a login may replace it.
  virtual UserProfile& getUserProfile();
  // A consistent copy of the held profile; any thread.
  UserProfile copyUserProfile() const;
  // Replaces the held profile as a whole; any thread.
  void setUserProfile(UserProfile const& profile);
  // Posts the profile's update body; the reply becomes the held profile (the
  // avatars of the profile held before the call are fetched first).
  virtual void updateUserProfile(UserProfile const& profile);
  // fetchUserProfile(getAccessToken(TOKEN_MODE_ACCOUNT)).
  virtual void fetchUserProfile();
  virtual void setUserAlias(std::string const& alias);
  virtual std::string& getUserAlias();
  virtual std::string getRefreshTokenName() const = 0;
  // The cached profile text ("" when absent).
  virtual std::string getUserProfileJSON();
  virtual IdentityLevel1* getIdentityLevel1() const;
  virtual void retrieveTokens() = 0;
  // Gets the own profile with the given token; a reply that parses is cached and
  // held, then the avatar images are fetched. Throws vnt::Exception
  // "Failed to fetch user profile" with the status for any answer but 200.
  virtual void fetchUserProfile(std::string const& accessToken);
  // The same for a login: an avatar that cannot be fetched is logged, never
  // thrown, so the login keeps its profile and tokens together.
  void fetchUserProfileForLogin(std::string const& accessToken);
  // The same for a refresh of `account`'s own profile: sent under its token only,
  // and held and cached only while it is still signed in; false, and nothing
  // changed, when another account signed in meanwhile. An empty `account` (a
  // call made signed out) keeps the reply as fetchUserProfileForLogin does.
  bool refreshUserProfile(std::string const& account);
  // Downloads the held profile's avatar images into "avatarAssets/" unless a
  // file with the stored hash and the right size is there. File names taken from
  // URLs are confined to that folder.
  virtual void fetchAvatarAssets();
  virtual void resetUserProfile();
  // New account tokens for a refresh token, under the device identity's authority.
  virtual Tokens refreshRequest(std::string const& refreshToken);

  static std::string getServiceName();

 protected:
  // Runs after every replacement or change of the held profile, on the thread
  // that made it, outside the profile's lock.
  virtual void userProfileChanged() {}

  // Held by a login that finds no refresh token stored: it makes the
  // installation's first account, one login at a time, in this process and
  // across processes (lockFirstAccountStep).
  // The lock stays taken past the login, and past the identity, while the new
  // account's refresh token is not stored, so that no other process makes a
  // second account meanwhile: a store by updateTokens ends it (the registry then
  // holds every value kept before), and so do logout, a login that leaves by an
  // exception, and the process's end (after the registry's last write).
  class FirstAccountStep {
   public:
    FirstAccountStep();
    ~FirstAccountStep();
    FirstAccountStep(FirstAccountStep const&) = delete;
    FirstAccountStep& operator=(FirstAccountStep const&) = delete;

   private:
    friend class IdentityLevel2;
    static thread_local FirstAccountStep* s_current;  // the login step running on this thread
    std::unique_ptr<io::AppDataFileLock> m_lock;  // none while an ended step's is kept
    FirstAccountStep* const m_outer;              // the thread's step before this one
    int const m_exceptions;                       // exceptions in flight when the step began
    bool m_stored = false;                        // the login stored its account's token
  };

 private:
  // The own-profile exchange without the avatars: GET, parse, cache, hold.
  void fetchOwnProfile(std::string const& accessToken);
  // Its GET and parse: the profile, and its text in `text`.
  UserProfile readOwnProfile(std::string const& accessToken, std::string& text);
  // Avatars fetched by a login: failures are logged, never fail the login.
  void fetchAvatarAssetsDuringLogin();

  class Level2Impl;
  Level2Impl* m_level2;
};

}  // namespace vnt
