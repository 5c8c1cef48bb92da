#include "vnt/IdentityLevel2.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/AvatarFileName.h"
#include "core/IdentityBaseImpl.h"
#include "core/JsonAccessParser.h"
#include "core/ServiceStatusException.h"
#include "core/TraceMask.h"
#include "io/AppDataFileLock.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpClient.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel1.h"
#include "vnt/JsonUserProfileParser.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"

namespace vnt {

namespace {

char const* const PROFILE_CACHE_PREFIX = "CloudUserProfile_";
char const* const AVATAR_HASH_PREFIX = "avatarAsset#";
char const* const AVATAR_FOLDER = "avatarAssets/";

// First-account locks of ended logins whose account's refresh token is not
// stored yet (IdentityLevel2::FirstAccountStep). Leaked, so that only the
// process's end releases a lock still held then, after the registry's last write.
std::mutex& s_awaitingMutex = *new std::mutex;
std::vector<std::unique_ptr<io::AppDataFileLock>>& s_awaiting =
    *new std::vector<std::unique_ptr<io::AppDataFileLock>>;  // guarded by s_awaitingMutex

bool awaitingStore() {
  std::lock_guard<std::mutex> guard(s_awaitingMutex);
  return !s_awaiting.empty();
}

// A token store wrote every value the registry kept, or logout dropped the token:
// no ended step waits any longer.
void endAwaitingSteps() {
  std::vector<std::unique_ptr<io::AppDataFileLock>> ended;
  std::lock_guard<std::mutex> guard(s_awaitingMutex);
  ended.swap(s_awaiting);
}

// Streams a download into a file and counts its bytes. A reply longer than
// VNT_AVATAR_MAX_BYTES is refused at its first byte over the bound, which aborts
// the transfer: a server or a redirect cannot fill the player's disk.
class AvatarWriter {
 public:
  explicit AvatarWriter(io::OutputStream& out) : m_out(out), m_count(0) {}

  unsigned long write(char const* data, unsigned long length) {
    if (length > VNT_AVATAR_MAX_BYTES - m_count) {
      LANG_LOG("Identity", lang::log::PRIORITY_WARNING, "Avatar download stopped: larger than %lu bytes",
               static_cast<unsigned long>(VNT_AVATAR_MAX_BYTES));
      return 0;
    }
    m_out.write(data, static_cast<int>(length));
    m_count += length;
    return length;
  }

  unsigned long count() const { return m_count; }

 private:
  io::OutputStream& m_out;
  unsigned long m_count;
};

}  // namespace

class IdentityLevel2::Level2Impl {
 public:
  explicit Level2Impl(IdentityBase* device) : m_device(device), m_alias("default") {}

  IdentityBase* m_device;
  std::string m_alias;
  // Replaced by logins on workers while the host's thread reads copies.
  mutable std::mutex m_profileMutex;
  UserProfile m_profile;  // guarded by m_profileMutex
};

thread_local IdentityLevel2::FirstAccountStep* IdentityLevel2::FirstAccountStep::s_current = nullptr;

// A login still running holds its own lock, which another login waits for, in
// this process too; an ended one whose token waits for its store already keeps
// every other process out, and its token is this process's to read.
IdentityLevel2::FirstAccountStep::FirstAccountStep()
    : m_lock(awaitingStore() ? nullptr : lockFirstAccountStep()),
      m_outer(s_current),
      m_exceptions(std::uncaught_exceptions()) {
  s_current = this;
}

IdentityLevel2::FirstAccountStep::~FirstAccountStep() {
  s_current = m_outer;
  if (!m_lock || m_stored || std::uncaught_exceptions() > m_exceptions) return;
  try {
    std::lock_guard<std::mutex> guard(s_awaitingMutex);
    s_awaiting.push_back(std::move(m_lock));
  } catch (...) {
    // No room to keep it: released with the step, as by a login that failed.
  }
}

IdentityLevel2::IdentityLevel2(IdentityBase* deviceIdentity) : m_level2(new Level2Impl(deviceIdentity)) {
  std::string const cached = getUserProfileJSON();
  if (cached.empty()) return;
  try {
    setUserProfile(JsonUserProfileParser().parse(cached));
  } catch (lang::Exception const& e) {
    // One bad cached reply must not make the identity unconstructible at every
    // later start: the profile counts as absent until the next fetch.
    LANG_LOG("Identity", lang::log::PRIORITY_WARNING, "Ignoring the cached user profile: %s", e.what());
  }
}

IdentityLevel2::~IdentityLevel2() { delete m_level2; }

std::string IdentityLevel2::getServiceName() { return "identityLevel2"; }

IdentityLevel1* IdentityLevel2::getIdentityLevel1() const { return dynamic_cast<IdentityLevel1*>(m_level2->m_device); }

std::string IdentityLevel2::getServerUrl() const { return m_level2->m_device->getServerUrl(); }

std::string IdentityLevel2::getDistributionChannel() const { return m_level2->m_device->getDistributionChannel(); }

std::string IdentityLevel2::getClientId() const { return m_level2->m_device->getClientId(); }

std::string& IdentityLevel2::getUserAlias() { return m_level2->m_alias; }

void IdentityLevel2::setUserAlias(std::string const& alias) { m_level2->m_alias = alias; }

UserProfile& IdentityLevel2::getUserProfile() { return m_level2->m_profile; }

UserProfile IdentityLevel2::copyUserProfile() const {
  std::lock_guard<std::mutex> lock(m_level2->m_profileMutex);
  return m_level2->m_profile;
}

void IdentityLevel2::setUserProfile(UserProfile const& profile) {
  {
    std::lock_guard<std::mutex> lock(m_level2->m_profileMutex);
    m_level2->m_profile = profile;
  }
  userProfileChanged();
}

std::string IdentityLevel2::getUserProfileJSON() {
  return storage::SecureStorage().get(PROFILE_CACHE_PREFIX + m_level2->m_alias);
}

void IdentityLevel2::resetUserProfile() {
  setUserProfile(UserProfile());
  storage::SecureStorage().set(PROFILE_CACHE_PREFIX + m_level2->m_alias, "");
}

void IdentityLevel2::updateTokens(Tokens const& tokens) {
  lang::Mutex::Lock guard(getImpl().getLock());
  IdentityBase::updateTokens(tokens);
  // A renewed refresh token replaces the stored one on the server's side: one
  // that is not stored yet must not pass unnoticed.
  if (storage::SecureStorage().setStored(getRefreshTokenName(), getImpl().getRefreshToken())) {
    if (FirstAccountStep::s_current != nullptr) FirstAccountStep::s_current->m_stored = true;
    endAwaitingSteps();
  } else {
    LANG_LOG("CloudSdk", lang::log::PRIORITY_WARNING, "%s",
             "The refresh token is not stored yet: kept in memory, written by the next registry access that can");
  }
}

std::string IdentityLevel2::getAccessToken(AccessTokenRetrievalMode mode) {
  try {
    return IdentityBase::getAccessToken(TOKEN_MODE_ACCOUNT);
  } catch (VelkoLoginRequiredException const&) {
    if (mode != TOKEN_MODE_DEVICE_FALLBACK || m_level2->m_device == nullptr) throw;
  }
  return m_level2->m_device->getAccessToken(TOKEN_MODE_ACCOUNT);
}

void IdentityLevel2::login() {
  lang::Mutex::Lock guard(getImpl().getLock());
  storage::SecureStorage store;
  std::string const tokenName = getRefreshTokenName();
  // Making the installation's account: one process at a time.
  std::optional<FirstAccountStep> firstAccount;
  if (store.get(tokenName).empty()) firstAccount.emplace();
  getImpl().updateTokens(Tokens(store.get(tokenName), std::string()));

  // A device login that is due happens now, before the account's exchange.
  if (m_level2->m_device != nullptr) m_level2->m_device->getAccessToken(TOKEN_MODE_ACCOUNT);

  LANG_LOG("CloudSdk", lang::log::PRIORITY_DEBUG, "Account login with the refresh token stored under %s",
           tokenName.c_str());
  std::string const refreshToken = getRefreshTokenValue();
  if (refreshToken.empty()) {
    retrieveTokens();
    return;
  }

  Tokens fresh;
  try {
    fresh = refreshRequest(refreshToken);
  } catch (ServiceStatusException const& e) {
    // Only the service's own 403 to the refresh request means the stored token
    // is dead; failures of the device login on the way leave it in place.
    if (e.getStatus() != 403) throw;
    store.set(tokenName, "");
    retrieveTokens();
    return;
  }
  if (!fresh.getAccessToken().empty()) fetchUserProfileForLogin(fresh.getAccessToken());
  updateTokens(fresh);
}

void IdentityLevel2::logout() {
  // One step for the logins of other threads (the lock is recursive): a token
  // renewal between the steps would find no tokens but the stored refresh token
  // still there, and sign the account that is logging out in again.
  lang::Mutex::Lock guard(getImpl().getLock());
  IdentityBase::logout();
  if (m_level2->m_device != nullptr) m_level2->m_device->logout();
  storage::SecureStorage().set(getRefreshTokenName(), "");
  endAwaitingSteps();
  resetUserProfile();
}

Tokens IdentityLevel2::refreshRequest(std::string const& refreshToken) {
  IdentityLevel1* const device = getIdentityLevel1();
  if (device == nullptr) throw Exception("IdentityLevel2::refreshRequest: no device identity");
  if (!device->isLoggedIn()) device->login();

  IdentityRequest request("refresh");
  FormData form;
  form.append("level1RefreshToken", device->getRefreshToken());
  form.append("refreshToken", refreshToken);
  request << FormDataBody(form);
  HttpCloudClient client;
  net::HttpResponse const response = client.post(*device, request, TOKEN_MODE_ACCOUNT, false);
  return JsonAccessParser().parse(response.body);
}

void IdentityLevel2::fetchUserProfile() { fetchUserProfile(getAccessToken(TOKEN_MODE_ACCOUNT)); }

void IdentityLevel2::fetchUserProfile(std::string const& accessToken) {
  fetchOwnProfile(accessToken);
  fetchAvatarAssets();
}

void IdentityLevel2::fetchUserProfileForLogin(std::string const& accessToken) {
  fetchOwnProfile(accessToken);
  fetchAvatarAssetsDuringLogin();
}

bool IdentityLevel2::refreshUserProfile(std::string const& account) {
  // With no account (a call made signed out) the reply is kept as it comes.
  std::string const token = getAccessToken(TOKEN_MODE_ACCOUNT);
  if (!account.empty() && copyUserProfile().getAccountId() != account) return false;
  std::string text;
  UserProfile const profile = readOwnProfile(token, text);
  {
    // Logins and logouts replace the profile under this lock: the reply is kept
    // only while its account is the one signed in.
    lang::Mutex::Lock guard(getImpl().getLock());
    if (!account.empty() && copyUserProfile().getAccountId() != account) return false;
    storage::SecureStorage().set(PROFILE_CACHE_PREFIX + m_level2->m_alias, text);
    setUserProfile(profile);
  }
  fetchAvatarAssetsDuringLogin();
  return true;
}

UserProfile IdentityLevel2::readOwnProfile(std::string const& accessToken, std::string& text) {
  IdentityRequest serviceRequest("profile/own");
  serviceRequest << ("X-Access-Token: " + accessToken);
  Request const request = serviceRequest.getRequest(*this);
  net::HttpResponse const response = Cloud::getClientInstance()->get(request);
  if (response.status != 200) throw Exception("Failed to fetch user profile", response.status);
  // Parsed before it is cached: a reply that does not read never reaches the
  // cache that the next start loads.
  UserProfile const profile = JsonUserProfileParser().parse(response.body);
  text = response.body;
  return profile;
}

void IdentityLevel2::fetchOwnProfile(std::string const& accessToken) {
  std::string text;
  UserProfile const profile = readOwnProfile(accessToken, text);
  storage::SecureStorage().set(PROFILE_CACHE_PREFIX + m_level2->m_alias, text);
  setUserProfile(profile);
}

void IdentityLevel2::updateUserProfile(UserProfile const& profile) {
  util::JSON const body = JsonUserProfileParser().create(profile);
  IdentityRequest request("profile/own");
  FormData form;
  form.append("model", body.toString(false));
  request << FormDataBody(form);
  HttpCloudClient client;
  net::HttpResponse const response = client.post(*this, request, TOKEN_MODE_ACCOUNT, false);
  fetchAvatarAssets();
  setUserProfile(JsonUserProfileParser().parse(response.body));
}

void IdentityLevel2::fetchAvatarAssetsDuringLogin() {
  try {
    fetchAvatarAssets();
  } catch (std::exception const& e) {
    // Pictures are not credentials: a failed download must not fail the login.
    LANG_LOG("Identity", lang::log::PRIORITY_WARNING, "Avatar download failed during login: %s", e.what());
  }
}

void IdentityLevel2::fetchAvatarAssets() {
  storage::SecureStorage store;
  UserProfile const held = copyUserProfile();
  std::vector<User::AvatarAsset> const assets = held.getAvatarAssetsParameters();
  std::string const account = held.getAccountId();
  // Set only into the profile of the account the images are of: another account
  // may have signed in while they were downloaded.
  auto const setAvatar = [this, &account](int dimension, std::string const& path) {
    {
      std::lock_guard<std::mutex> lock(m_level2->m_profileMutex);
      if (m_level2->m_profile.getAccountId() != account) return;
      m_level2->m_profile.setAvatarAssets(dimension, path);
    }
    userProfileChanged();
  };
  for (User::AvatarAsset const& asset : assets) {
    std::string const fileName = avatarFileName(asset.avatarUrl);
    std::string const relativePath = AVATAR_FOLDER + fileName;
    std::string const fullPath = io::AppDataOutputStream::path() + "/" + relativePath;

    std::string const storedHash = store.get(AVATAR_HASH_PREFIX + fileName);
    if (!storedHash.empty() && storedHash == asset.hash) {
      try {
        io::AppDataInputStream in(relativePath);
        setAvatar(asset.dimension, fullPath);
        int const available = in.available();
        if (available >= 0 && static_cast<std::size_t>(available) == asset.size) continue;
      } catch (lang::Exception const& e) {
        LANG_LOG("", lang::log::PRIORITY_WARNING,
                 "Unable to open local file while it was supposed to exist: Failed to open file %s : %s ",
                 fullPath.c_str(), e.getMessage().format().c_str());
      }
    }

    try {
      unsigned long received = 0;
      {
        // Only a complete reply replaces the file: an exception discards the stream.
        lang::Ptr<io::AppDataOutputStream> out = io::AppDataFileSystem::createOutputStream(relativePath, true);
        AvatarWriter writer(*out);
        net::HttpRequest http;
        http.setReceiveFunction(net::HttpRequest::ReceiveFunction(&writer, &AvatarWriter::write));
        // Streamed into a file: the longer time limit of downloads.
        http.setTransferLimits(net::HttpRequest::getDefaultLimits().stallMilliseconds,
                               VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS);
        int const timeout = Cloud::requestTimeout();
        http.setConnectionTimeout(timeout > 0 ? timeout : VNT_HTTP_STALL_LIMIT_MS);
        net::HttpResponse const response = http.get(asset.avatarUrl);
        if (response.status != 200) {
          LANG_LOG("Identity", lang::log::PRIORITY_DEBUG, "Unable to load resource %s (%d)", asset.avatarUrl.c_str(),
                   response.status);
          throw Exception("Unable to load resource " + asset.avatarUrl + " : " + trace::cut(response.body),
                          response.status);
        }
        received = writer.count();
        if (received != asset.size) throw Exception("Incorrect filesize");
        // Committed here, not by the stream's end, which only logs a failure:
        // a file the disk refused must not be taken as saved.
        out->commit();
      }
      store.set(AVATAR_HASH_PREFIX + fileName, asset.hash);
      setAvatar(asset.dimension, fullPath);
    } catch (lang::Exception const& e) {
      LANG_LOG("", lang::log::PRIORITY_WARNING, "Unable to save file to device: %s", e.what());
      throw Exception("Unable to save file to device");
    }
  }
}

}  // namespace vnt
