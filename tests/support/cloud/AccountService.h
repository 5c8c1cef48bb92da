#pragma once

// E-mail and guest accounts of the test cloud's identity service. Every call
// needs a live access token (device or account; 401 otherwise):
//   POST /identity/3.0/mivo/login      form "email", "password": the account's
//        tokens; 404 for an unknown address, 400 for a wrong password, 412 while
//        the account is not verified.
//   POST /identity/2.0/mivo/register   form "email", "password", "birthday",
//        "locale"[, "gender"]: a new account whose profile holds "email"; 400 for
//        a malformed address, 412 for one in use.
//   POST /identity/2.0/guest/login     form "persistentGuid": the guest account of
//        that id; 401 for an unknown one.
//   POST /identity/2.0/guest/register  form "persistentGuid"[, "locale"]: a new
//        guest account for that id.
//   POST /identity/3.0/guest/upgrade   form "persistentGuid", "email", "password",
//        "birthday"[, "gender"][, "locale"] with an account token: the caller's
//        account gets "email" in its profile (same ids) and fresh tokens; 400 and
//        412 as for a registration.
//   POST /identity/2.0/mivo/validate/email  form "email": {"code": 10} for an
//        address in use, {"code": 0} otherwise, or the reply set for the address.
//   POST /identity/2.0/mivo/reset/password  form "email", "locale": {} for a
//        known address, 404 otherwise.
// Access replies: {"accessToken", "refreshToken", "expiresIn"[, "segment"]}.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

class AccountServiceState {
 public:
  struct EmailAccount {
    std::string accountId;
    std::string password;
    bool verified = true;
  };

  // Records an e-mail account; false when the address is in use.
  bool addEmail(std::string const& email, EmailAccount const& account);
  bool emailAccount(std::string const& email, EmailAccount& account) const;
  void setVerified(std::string const& email, bool verified);

  std::string guestAccount(std::string const& persistentGuid) const;
  void setGuestAccount(std::string const& persistentGuid, std::string const& accountId);

  // The raw body "mivo/validate/email" answers for `email` from now on.
  void setValidationReply(std::string const& email, std::string const& body);
  bool validationReply(std::string const& email, std::string& body) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, EmailAccount> m_emails;      // guarded by m_mutex
  std::map<std::string, std::string> m_guests;       // persistentGuid -> account id; guarded by m_mutex
  std::map<std::string, std::string> m_validation;   // guarded by m_mutex
};

AccountServiceState& accountService(TestCloud& cloud);

// Creates an e-mail account with that password (verified) and returns its id.
std::string createEmailAccount(TestCloud& cloud, std::string const& email, std::string const& password);

}  // namespace testcloud
