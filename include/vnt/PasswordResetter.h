#pragma once

#include <string>

namespace vnt {

class IdentityBase;

// Asks the identity service to mail a password reset link ("mivo/reset/password").
class PasswordResetter {
 public:
  explicit PasswordResetter(IdentityBase* identity) : m_identity(identity) {}

  // 0: the mail is on its way; 1: no account has this address (404). Every
  // other failure throws vnt::Exception with its status (-1 without a reply).
  int ResetPassword(std::string const& email, std::string const& locale) const;

 private:
  IdentityBase* m_identity;
};

}  // namespace vnt
