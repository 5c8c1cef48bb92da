/*
 * Keeps devices, accounts and tokens in maps and lists behind a single mutex, which each public
 * operation takes for its whole duration. Issuing a token records its owner in the access map and,
 * for a new refresh token, in the device or account map; authorize and the refresh lookups later
 * read those maps. An account is created with a refresh token only, and access tokens are then
 * issued for it. Results are copied out, so callers hold no reference into the guarded state.
 */
#include "support/cloud/IdentityState.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace testcloud {

// The mutex is not recursive, so locking here would deadlock with the callers. The counter is
// shared by all prefixes and makes each token unique whatever the random part is: the first device
// login gets "dev-access-1-..." and "dev-refresh-2-...".
std::string IdentityState::newToken(char const* prefix) {
  // Called with m_mutex held.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // The longest prefix in use has 11 characters; with up to 20 counter digits, 16 hex digits and
  // two dashes that makes 49, so the text is not cut.
  char text[64];
  std::snprintf(text, sizeof text, "%s-%lu-%016llx", prefix, ++m_counter,
                static_cast<unsigned long long>(random()));
  m_issued.push_back(text);
  return text;
}

namespace {
// A lifetime of zero or less gives 0, the mark for a grant that does not expire.
std::time_t expiry(int lifetime) { return lifetime > 0 ? std::time(nullptr) + lifetime : 0; }
}  // namespace

IssuedTokens IdentityState::issueDeviceTokens(std::map<std::string, std::string> const& form, int lifetime) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceLogins.push_back(form);
  Principal device;
  device.kind = Principal::DEVICE;
  auto const guid = form.find("persistentGuid");
  // A form without "persistentGuid" still gets tokens, with an empty device id.
  device.id = guid == form.end() ? std::string() : guid->second;
  IssuedTokens tokens;
  tokens.accessToken = newToken("dev-access");
  tokens.refreshToken = newToken("dev-refresh");
  m_access[tokens.accessToken] = AccessGrant{device, expiry(lifetime)};
  m_deviceRefresh[tokens.refreshToken] = device.id;
  return tokens;
}

bool IdentityState::isDeviceRefreshToken(std::string const& token) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_deviceRefresh.count(token) != 0;
}

// The search and the insertion share one lock, so of two concurrent logins with the same salt only
// one succeeds.
bool IdentityState::takeSalt(std::string const& salt) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::find(m_salts.begin(), m_salts.end(), salt) != m_salts.end()) return false;
  m_salts.push_back(salt);
  return true;
}

std::vector<std::map<std::string, std::string>> IdentityState::deviceLogins() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_deviceLogins;
}

// Numbering by map size works because accounts are not removed: the first is "account-1" with
// "public-1". Removing entries would make ids repeat. A given profile is stored as it is, without
// the new ids being added.
AccountRecord IdentityState::createAccount(std::string& refreshToken, std::string const& profile,
                                           std::string const& segment) {
  std::lock_guard<std::mutex> lock(m_mutex);
  AccountRecord record;
  record.accountId = "account-" + std::to_string(m_accounts.size() + 1);
  record.publicAccountId = "public-" + std::to_string(m_accounts.size() + 1);
  record.segment = segment;
  record.profile = profile.empty()
                       ? "{\"accountId\":\"" + record.accountId + "\",\"publicAccountId\":\"" + record.publicAccountId +
                             "\",\"personal\":{}}"
                       : profile;
  m_accounts[record.accountId] = record;
  refreshToken = newToken("acc-refresh");
  m_accountRefresh[refreshToken] = record.accountId;
  return record;
}

std::string IdentityState::accountOfRefreshToken(std::string const& token) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_accountRefresh.find(token);
  return it == m_accountRefresh.end() ? std::string() : it->second;
}

// Neither the account nor the refresh token is checked here; the caller must have done that, as
// the refresh route does with accountOfRefreshToken.
IssuedTokens IdentityState::issueAccountTokens(std::string const& accountId, std::string const& refreshToken,
                                               int lifetime) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Principal account;
  account.kind = Principal::ACCOUNT;
  account.id = accountId;
  IssuedTokens tokens;
  tokens.accessToken = newToken("acc-access");
  tokens.refreshToken = refreshToken;
  m_access[tokens.accessToken] = AccessGrant{account, expiry(lifetime)};
  return tokens;
}

// The token may be of either kind, so it is erased from both maps; erasing an absent key does
// nothing. Access tokens already issued keep working.
void IdentityState::revokeRefreshToken(std::string const& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accountRefresh.erase(token);
  m_deviceRefresh.erase(token);
}

bool IdentityState::account(std::string const& accountId, AccountRecord& record) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_accounts.find(accountId);
  if (it == m_accounts.end()) return false;
  record = it->second;
  return true;
}

// An unknown account is ignored, not created.
void IdentityState::setProfile(std::string const& accountId, std::string const& profile) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_accounts.find(accountId);
  if (it != m_accounts.end()) it->second.profile = profile;
}

Principal IdentityState::authorize(std::string const& accessToken) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_access.find(accessToken);
  if (it == m_access.end()) return Principal();
  // The token fails from the very second it expires: issued at 1000 with a lifetime of 60, it is
  // refused from 1060 on. Expired grants stay in the map until revokeAccessTokens clears it.
  if (it->second.expiresAt != 0 && std::time(nullptr) >= it->second.expiresAt) return Principal();
  return it->second.principal;
}

// Device and account grants both go, while refresh tokens stay. Since the refresh route itself
// needs a device access token, a client has to log its device in again before it can refresh.
void IdentityState::revokeAccessTokens() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_access.clear();
}

std::vector<std::string> IdentityState::issuedTokens() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_issued;
}

}  // namespace testcloud
