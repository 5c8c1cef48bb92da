/*
 * Signs in, registers and upgrades a guest by posting forms to the account service, each naming
 * the guest by getAccountUUID(). A login the service rejects with 401 turns into a registration.
 * The stored email, password, birthday and gender are sent only by upgrade().
 */
#include "vnt/Guest.h"

#include "identity/AccessRequest.h"
#include "lang/Log.h"
#include "vnt/AccountUUID.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/L10n.h"
#include "vnt/Tokens.h"

namespace vnt {

class Guest::GuestImpl {
 public:
  std::string email;
  std::string password;
  std::string birthday;
  std::string gender;
};

Guest::Guest() : m_impl(new GuestImpl()) {}

Guest::Guest(std::string const& email, std::string const& password, std::string const& birthday,
             std::string const& gender)
    : m_impl(new GuestImpl{email, password, birthday, gender}) {}

// Copies the data itself, so changing one Guest by assignment leaves its copies alone.
Guest::Guest(Guest const& other) : LoginProvider(), UpgradeProvider(), m_impl(new GuestImpl(*other.m_impl)) {}

Guest& Guest::operator=(Guest const& other) {
  if (this != &other) *m_impl = *other.m_impl;
  return *this;
}

Guest::~Guest() = default;

std::unique_ptr<Tokens> Guest::login(IdentityBase* identity) const {
  FormData form;
  form.append("persistentGuid", getAccountUUID());
  try {
    return identity::postForTokens(identity, "guest/login", form);
  } catch (Exception const& e) {
    // Only 401 leads on to registration. Any other status, such as 500, goes to the caller, so a
    // server failure does not register a guest.
    if (e.getStatus() != 401) throw;
  }
  LANG_LOG("", lang::log::PRIORITY_INFO, "Login as guest failed, registering instead");
  return registerGuest(identity);
}

std::unique_ptr<Tokens> Guest::registerGuest(IdentityBase* identity) const {
  FormData form;
  form.append("persistentGuid", getAccountUUID());
  std::string const language = cirrant::l10n::getLanguage();
  if (!language.empty()) form.append("locale", language);
  return identity::postForTokens(identity, "guest/register", form);
}

std::unique_ptr<Tokens> Guest::upgrade(IdentityLevel2* identity) const {
  FormData form;
  form.append("persistentGuid", getAccountUUID());
  form.append("email", m_impl->email);
  form.append("password", m_impl->password);
  form.append("birthday", m_impl->birthday);
  // Gender and locale are left out when empty, while email, password and birthday are sent as they
  // are, even if empty.
  if (!m_impl->gender.empty()) form.append("gender", m_impl->gender);
  std::string const language = cirrant::l10n::getLanguage();
  if (!language.empty()) form.append("locale", language);
  return identity::postForTokens(identity, "guest/upgrade", form);
}

}  // namespace vnt
