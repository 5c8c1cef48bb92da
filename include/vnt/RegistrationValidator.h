#pragma once

#include <string>

namespace vnt {

class IdentityBase;

// Checks of the login dialog's registration fields. validatePassword is local;
// validateEmail checks locally, then asks the identity service
// ("mivo/validate/email") whether the address is free. Requests are signed
// with the identity given (not owned) and block the calling thread.
class RegistrationValidator {
 public:
  enum PasswordStatus { PASSWORD_VALID = 0, PASSWORD_TOO_SHORT = 1, PASSWORD_EMPTY = 2 };
  enum EmailStatus {
    EMAIL_VALID = 0,  // well-formed and not registered
    EMAIL_INVALID = 1,
    EMAIL_REGISTERED = 2,
    EMAIL_SERVER_CODE_3 = 3,
    EMAIL_SERVER_CODE_4 = 4
  };

  static size_t const MAX_EMAIL_LENGTH = 256;
  static size_t const MIN_PASSWORD_LENGTH = 8;

  explicit RegistrationValidator(IdentityBase* identity) : m_identity(identity) {}

  PasswordStatus validatePassword(std::string const& password) const;
  // A malformed address gives EMAIL_INVALID without a request; an unreadable
  // answer gives EMAIL_INVALID too. A failed request throws vnt::Exception.
  EmailStatus validateEmail(std::string const& email) const;
  // The local check alone.
  static bool isEmailWellFormed(std::string const& email);

 private:
  IdentityBase* m_identity;
};

}  // namespace vnt
