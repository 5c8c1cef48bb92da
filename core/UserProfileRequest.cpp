#include "vnt/UserProfileRequest.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>

#include "core/TraceMask.h"
#include "lang/Assert.h"
#include "lang/Event.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Body.h"
#include "vnt/ContentCache.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/JsonUserProfileParser.h"
#include "vnt/MainThread.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

namespace {

char const* const TAG = "UserProfileRequest";
char const* const AVATAR_FOLDER = "CirrantUserAvatars";
unsigned long const AVATAR_CACHE_BYTES = 5242880;
int const AVATAR_MAX_DAYS = 7;
char const* const CREATION_TIME_SECTION = "CirrantAvatarCreationTime";
char const* const AVATAR_ERROR = "Could not fetch avatar";

// The folder's stamp in seconds since 1970; 0 when there is none.
int64_t readCreationTime(std::string const& folder) {
  util::RegistryAccessor accessor;
  util::JSON const& registry = accessor.registry();
  if (!registry.hasObject(CREATION_TIME_SECTION)) return 0;
  util::JSON const& section = registry.get(CREATION_TIME_SECTION);
  if (!section.has(folder)) return 0;
  return section.getInt64(folder);
}

void writeCreationTime(std::string const& folder) {
  util::RegistryAccessor accessor;
  accessor.registry()[CREATION_TIME_SECTION][folder] = static_cast<long long>(std::time(nullptr));
}

}  // namespace

class UserProfileRequest::Impl {
 public:
  Impl(UserProfileRequest* owner, IdentityLevel2* identity)
      : m_owner(owner), m_identityLevel2(identity), m_avatarCache(AVATAR_FOLDER, AVATAR_CACHE_BYTES) {
    m_cacheLink = lang::event::listen(m_avatarCache.downloadFinished,
                                      [this](std::string const& url, bool ok) { onDownloadFinished(url, ok); });
  }

  std::vector<User> getUserProfiles(std::vector<std::string> const& publicAccountIds);
  void getAvatar(std::string const& url, SuccessCallback const& success, ErrorCallback const& error);
  void validateAvatarAssetsCache(std::string const& folder, int maxDays);

 private:
  void onDownloadFinished(std::string const& url, bool ok);

  UserProfileRequest* const m_owner;  // names the queued answers
  IdentityLevel2* const m_identityLevel2;
  // Destroyed in reverse: the waiting requests, then the cache (which waits for
  // its downloads), then the link.
  lang::Ptr<lang::event::Link> m_cacheLink;
  ContentCache m_avatarCache;
  std::map<std::string, std::vector<getAvatarRequestCallbacks>> m_avatarRequests;
};

std::vector<User> UserProfileRequest::Impl::getUserProfiles(std::vector<std::string> const& publicAccountIds) {
  LANG_ASSERT(m_identityLevel2);
  try {
    IdentityRequest request("profile/search");
    FormData form;
    for (std::string const& id : publicAccountIds) form.append("publicAccountId", id);
    request << FormDataBody(form);
    HttpCloudClient client;
    net::HttpResponse const response = client.post(*m_identityLevel2, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
    if (response.status == 200) return JsonUserProfileParser().parseMultipleProfiles(response.body);
    throw Exception(trace::cut(response.body), response.status);
  } catch (Exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "getUserProfiles error: %s", e.what());
    // Callers get the plain kind, whatever subclass arrived.
    throw Exception(e.what(), e.getStatus());
  }
}

void UserProfileRequest::Impl::getAvatar(std::string const& url, SuccessCallback const& success,
                                         ErrorCallback const& error) {
  std::vector<getAvatarRequestCallbacks>& waiting = m_avatarRequests[url];
  waiting.push_back(getAvatarRequestCallbacks{success, error});
  if (waiting.size() > 1) {
    LANG_LOG(TAG, lang::log::PRIORITY_INFO, "getAvatar multiple(%d) requests to same url %s",
             static_cast<int>(waiting.size()), url.c_str());
    return;
  }
  // The expiry may remove the folder: only while no other download of this cache
  // is queued or running (each one has its URL waiting here), so it never pulls
  // the folder from under a download in flight.
  if (m_avatarRequests.size() == 1) validateAvatarAssetsCache(AVATAR_FOLDER, AVATAR_MAX_DAYS);
  m_avatarCache.request(url, std::string());
}

void UserProfileRequest::Impl::onDownloadFinished(std::string const& url, bool ok) {
  std::vector<getAvatarRequestCallbacks> waiting;
  auto it = m_avatarRequests.find(url);
  if (it != m_avatarRequests.end()) {
    waiting.swap(it->second);
    m_avatarRequests.erase(it);
  }
  // The request's cache reference is kept: an image fetched in this run stays
  // until the folder expires. A file gone since the download is a failure.
  std::string const path = ok ? m_avatarCache.get(url) : std::string();
  // One queued call per request, in request order: a function that throws leaves
  // update, and the requests behind it are still answered by the next one.
  for (getAvatarRequestCallbacks const& r : waiting) {
    if (!path.empty()) {
      if (r.success) runOnMainThread(m_owner, [success = r.success, path]() { success(path); });
    } else if (r.error) {
      runOnMainThread(m_owner, [error = r.error]() { error(-1, AVATAR_ERROR); });
    }
  }
}

void UserProfileRequest::Impl::validateAvatarAssetsCache(std::string const& folder, int maxDays) {
  try {
    if (m_avatarCache.isDirectoryCreated(folder)) {
      int64_t const created = readCreationTime(folder);
      if (created == 0) {
        m_avatarCache.removeFromCache(folder);
      } else {
        // Compared with the stamp rather than subtracted from now: a damaged stamp
        // far in the past would overflow the age.
        int64_t const oldest = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(maxDays) * 24 * 3600;
        if (created <= oldest) m_avatarCache.removeFromCache(folder);
      }
    }
    if (!m_avatarCache.isDirectoryCreated(folder)) {
      m_avatarCache.createDirectoryOnCache(folder);
      writeCreationTime(folder);
    }
  } catch (std::exception const& e) {
    LANG_LOG("UserProfileRequest/validateAvatarAssetsCache", lang::log::PRIORITY_ERROR,
             "Directory check or creation failed : %s", e.what());
  }
}

// ---------------------------------------------------------------- UserProfileRequest

UserProfileRequest::UserProfileRequest(IdentityLevel2* identity) : m_impl(new Impl(this, identity)) {}

UserProfileRequest::~UserProfileRequest() {
  cancelPendingCallbacks(this);
  delete m_impl;
}

std::vector<User> UserProfileRequest::getUserProfiles(std::vector<std::string> const& publicAccountIds) {
  return m_impl->getUserProfiles(publicAccountIds);
}

void UserProfileRequest::getAvatar(std::string const& url, SuccessCallback success, ErrorCallback error) {
  m_impl->getAvatar(url, success, error);
}

void UserProfileRequest::validateAvatarAssetsCache(std::string const& folder, int maxDays) {
  m_impl->validateAvatarAssetsCache(folder, maxDays);
}

// ---------------------------------------------------------------- avatars of vnt::User

UserProfileRequest User::sm_userProfileRequest(nullptr);

namespace detail {

void drainSharedAvatarRequests() {
  UserProfileRequest& shared = User::sm_userProfileRequest;
  cancelPendingCallbacks(&shared);
  delete shared.m_impl;
  shared.m_impl = nullptr;
}

}  // namespace detail

void User::getAvatarImage(std::string const& url, AvatarSuccess const& success, AvatarError const& error) {
  sm_userProfileRequest.getAvatar(url, success, error);
  // The shared instance is older than the file layer's process-wide state, which
  // its first request creates, and so would be destroyed after it at exit while
  // its worker may still use it. It ends its downloads from an exit handler
  // registered now instead, which runs before that state goes.
  static bool const s_drainAtExit = (std::atexit(&detail::drainSharedAvatarRequests), true);
  (void)s_drainAtExit;
}

void User::getAvatar(Type type, int size, AvatarSuccess const& success, AvatarError const& error) const {
  getAvatarImage(getAvatarUrl(type, size), success, error);
}

}  // namespace vnt
