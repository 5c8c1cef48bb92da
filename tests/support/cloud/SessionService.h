#pragma once

// The session login of the test cloud and the identity service's account requests:
//   POST /session/1/apps/<client id>/sessions
//        {"access": <device login form>, "refresh": {"token": <refresh token> | null}}
//        The form is checked like the device login (fields, client id, signature,
//        fresh salt; 400 otherwise). A null token signs a new guest account up; a
//        known token signs its account in; an unknown one gets 401. The reply:
//        {"segments": [...], "userAuth": {"accessToken", "refreshToken",
//        "expiresIn"}, "profile": <the account's profile>, "config": <settings>}.
//   POST /identity/2.0/external/auth   {"provider", "externalAttributes": {"accessToken",
//        "userId"[, "clientId"]}} with an account token: the account linked to that
//        network user, linking the caller's account when the user is new.
//   POST /identity/2.0/external/remove, /identity/2.0/external/disconnect
//        form "provider": unlinks the network from the caller's account.
//   POST /identity/2.0/profile/nickname/validate   form "nickname", "checkUnique"
//        {"isValid": bool, "validationMsg": text}; unique means no account of
//        this service has that "nickName".

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testcloud {

class TestCloud;

class SessionServiceState {
 public:
  // The "config" member of every session reply (a JSON object text, sent as is).
  void setConfig(std::string const& json);
  std::string config() const;
  // The "segments" member (a JSON array text).
  void setSegments(std::string const& json);
  std::string segments() const;

  // Accounts that signed up or in through the session service, in order.
  std::vector<std::string> accounts() const;
  void rememberAccount(std::string const& accountId);

  // The account linked to a network user ("" when none), and linking.
  std::string linkedAccount(std::string const& provider, std::string const& userId) const;
  void link(std::string const& provider, std::string const& userId, std::string const& accountId);
  void unlink(std::string const& provider, std::string const& accountId);

  // Refresh tokens of network logins (the identity state's own ones are separate).
  std::string issueRefreshToken(std::string const& accountId);
  std::string accountOfRefreshToken(std::string const& token) const;
  std::vector<std::string> issuedRefreshTokens() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_config = "{\"welcome.message\":\"Hello from the test cloud\",\"game.maxPlayers\":4}";
  std::string m_segments = "[1,7]";
  std::vector<std::string> m_accounts;
  std::map<std::string, std::string> m_links;  // provider ":" user id -> account id
  std::map<std::string, std::string> m_refreshTokens;  // token -> account id
};

SessionServiceState& sessionService(TestCloud& cloud);

}  // namespace testcloud
