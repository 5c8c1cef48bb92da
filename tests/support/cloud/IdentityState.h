#pragma once

// In-memory state of the test cloud's identity service: device logins, accounts,
// and the tokens issued to both. Every operation is safe from any thread.

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testcloud {

// Who an access token belongs to.
struct Principal {
  enum Kind { NONE, DEVICE, ACCOUNT };
  Kind kind = NONE;
  std::string id;  // the device's persistentGuid, or the account id
  explicit operator bool() const { return kind != NONE; }
};

struct IssuedTokens {
  std::string accessToken;
  std::string refreshToken;
};

struct AccountRecord {
  std::string accountId;
  std::string publicAccountId;
  std::string segment;
  std::string profile;  // the own-profile JSON text
};

class IdentityState {
 public:
  // ---- devices
  // Records an accepted device login (its form) and issues a token pair.
  IssuedTokens issueDeviceTokens(std::map<std::string, std::string> const& form, int lifetime);
  bool isDeviceRefreshToken(std::string const& token) const;
  // False when the salt was used before (a replayed signature).
  bool takeSalt(std::string const& salt);
  // The forms of every accepted device login, in order.
  std::vector<std::map<std::string, std::string>> deviceLogins() const;

  // ---- accounts
  // A new account with the given profile JSON ("" gives a minimal one holding its
  // ids); returns it with its refresh token in `refreshToken`.
  AccountRecord createAccount(std::string& refreshToken, std::string const& profile = std::string(),
                              std::string const& segment = std::string());
  // The account of a live refresh token, "" when unknown or revoked.
  std::string accountOfRefreshToken(std::string const& token) const;
  // A new access token for the account; the refresh token stays the same.
  IssuedTokens issueAccountTokens(std::string const& accountId, std::string const& refreshToken, int lifetime);
  void revokeRefreshToken(std::string const& token);
  bool account(std::string const& accountId, AccountRecord& record) const;
  void setProfile(std::string const& accountId, std::string const& profile);

  // ---- access
  // The owner of a live access token; NONE for an unknown, revoked or expired one.
  Principal authorize(std::string const& accessToken) const;
  // Every access token issued so far stops working: the next authorised call of
  // each client gets 401.
  void revokeAccessTokens();
  // Every token value issued so far (for checks that none leaks into a log).
  std::vector<std::string> issuedTokens() const;

 private:
  struct AccessGrant {
    Principal principal;
    std::time_t expiresAt;  // 0: never
  };

  std::string newToken(char const* prefix);

  mutable std::mutex m_mutex;
  unsigned long m_counter = 0;
  std::map<std::string, AccessGrant> m_access;
  std::map<std::string, std::string> m_deviceRefresh;   // token -> device id
  std::map<std::string, std::string> m_accountRefresh;  // token -> account id
  std::map<std::string, AccountRecord> m_accounts;
  std::vector<std::string> m_salts;
  std::vector<std::map<std::string, std::string>> m_deviceLogins;
  std::vector<std::string> m_issued;
};

}  // namespace testcloud
