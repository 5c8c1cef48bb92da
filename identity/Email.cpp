/*
 * Holds e-mail credentials and optional profile data, and turns them into form posts that log in
 * to an account or register one. Both calls build a fresh form from the private EmailImpl and
 * leave the exchange for tokens to identity::postForTokens.
 */
#include "vnt/Email.h"

#include "identity/AccessRequest.h"
#include "vnt/FormData.h"
#include "vnt/IdentityBase.h"
#include "vnt/Tokens.h"

namespace vnt {

class Email::EmailImpl {
 public:
  std::string email;
  std::string password;
  std::string birthday;
  std::string locale;
  std::string gender;
};

Email::Email(std::string const& email, std::string const& password, std::string const& birthday,
             std::string const& locale, std::string const& gender)
    : m_impl(new EmailImpl{email, password, birthday, locale, gender}) {}

Email::Email(std::string const& email, std::string const& password) : Email(email, password, "", "", "") {}

// Gives the copy an EmailImpl of its own, so a later assignment to one Email does not change the
// other.
Email::Email(Email const& other) : LoginProvider(), m_impl(new EmailImpl(*other.m_impl)) {}

Email& Email::operator=(Email const& other) {
  if (this != &other) *m_impl = *other.m_impl;
  return *this;
}

Email::~Email() = default;

std::unique_ptr<Tokens> Email::login(IdentityBase* identity) const {
  FormData form;
  form.append("email", m_impl->email);
  form.append("password", m_impl->password);
  return identity::postForTokens(identity, "mivo/login", form);
}

std::unique_ptr<Tokens> Email::registerAccount(IdentityBase* identity) const {
  FormData form;
  form.append("email", m_impl->email);
  form.append("password", m_impl->password);
  form.append("birthday", m_impl->birthday);
  form.append("locale", m_impl->locale);
  // Birthday and locale are sent even when empty, gender is left out. An Email made from just
  // address and password therefore registers with two empty fields and no gender field.
  if (!m_impl->gender.empty()) form.append("gender", m_impl->gender);
  return identity::postForTokens(identity, "mivo/register", form);
}

}  // namespace vnt
