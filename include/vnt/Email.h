#pragma once

#include <memory>
#include <string>

#include "vnt/LoginProvider.h"

namespace vnt {

// E-mail accounts at the identity service: sign-in ("mivo/login") and
// registration ("mivo/register"). A value built for one request; the password
// lives only here and in the request body, which is never logged.
class Email : public LoginProvider {
 public:
  Email(std::string const& email, std::string const& password, std::string const& birthday,
        std::string const& locale, std::string const& gender);
  // Birthday, locale and gender empty.
  Email(std::string const& email, std::string const& password);
  Email(Email const& other);
  Email& operator=(Email const& other);
  ~Email();

  // Form "email", "password".
  std::unique_ptr<Tokens> login(IdentityBase* identity) const override;
  // Form "email", "password", "birthday", "locale", then "gender" when not empty.
  std::unique_ptr<Tokens> registerAccount(IdentityBase* identity) const;

  class EmailImpl;

 private:
  std::unique_ptr<EmailImpl> m_impl;
};

}  // namespace vnt
