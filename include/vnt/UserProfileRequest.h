#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>
#include <vector>

#include "vnt/User.h"

namespace vnt {

class IdentityLevel2;

namespace detail {
// Ends the downloads of User::sm_userProfileRequest at exit (see its source).
void drainSharedAvatarRequests();
}  // namespace detail

// Searches the identity service for other players' public profiles, and
// downloads avatar images into the cache folder "CirrantUserAvatars" (5 MiB,
// thrown away whole once 7 days old; its creation time is kept in the registry).
//
// getAvatar and every answer belong to the host's thread; the downloads run on
// the cache's own worker, which the destructor waits for. Destroy an instance on
// the host's thread: answers it queued and not yet delivered are then dropped.
class UserProfileRequest {
 public:
  typedef std::function<void(std::string const& path)> SuccessCallback;
  typedef std::function<void(int code, std::string const& message)> ErrorCallback;

  // One waiting avatar request.
  struct getAvatarRequestCallbacks {
    SuccessCallback success;
    ErrorCallback error;
  };

  // `identity` (not owned) authorises searches; null makes an avatar-only instance.
  explicit UserProfileRequest(IdentityLevel2* identity);
  virtual ~UserProfileRequest();
  UserProfileRequest(UserProfileRequest const&) = delete;
  UserProfileRequest& operator=(UserProfileRequest const&) = delete;

  // Blocking search on the calling thread (a worker): one user per profile found,
  // named by its public account id. Failures throw vnt::Exception with the HTTP
  // status (-1 for transport failures). Needs an identity (asserted).
  std::vector<User> getUserProfiles(std::vector<std::string> const& publicAccountIds);

  // Exactly one of the two functions runs later, inside vnt::Application::update:
  // success with the image's local path, or error with -1 and "Could not fetch
  // avatar". Requests for a URL already being downloaded wait for that download.
  void getAvatar(std::string const& url, SuccessCallback success, ErrorCallback error);

  // Removes `folder` (relative to the cache root) when its registry stamp is
  // missing or `maxDays` whole days old, and creates and stamps it when absent.
  // Failures are logged, never thrown.
  void validateAvatarAssetsCache(std::string const& folder, int maxDays);

 private:
  friend void detail::drainSharedAvatarRequests();

  class Impl;
  Impl* m_impl;  // null once drained
};

}  // namespace vnt
