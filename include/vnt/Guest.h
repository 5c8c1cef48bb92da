#pragma once

#include <memory>
#include <string>

#include "vnt/LoginProvider.h"
#include "vnt/UpgradeProvider.h"

namespace vnt {

// Guest accounts at the identity service, named by the device's persistent
// account UUID ("persistentGuid"): sign-in, registering a new guest when the
// service does not know the device, and the upgrade of a guest account to an
// e-mail account. A value built for one request; the password is never logged.
class Guest : public LoginProvider, public UpgradeProvider {
 public:
  Guest();
  Guest(std::string const& email, std::string const& password, std::string const& birthday,
        std::string const& gender);
  Guest(Guest const& other);
  Guest& operator=(Guest const& other);
  ~Guest();

  // "guest/login"; a final 401 registers the device instead ("guest/register",
  // with the UI language as "locale" when there is one). Other failures throw.
  std::unique_ptr<Tokens> login(IdentityBase* identity) const override;
  // "guest/upgrade": "persistentGuid", "email", "password", "birthday", then
  // "gender" and "locale" each only when not empty. Nothing is caught.
  std::unique_ptr<Tokens> upgrade(IdentityLevel2* identity) const override;

  class GuestImpl;

 private:
  std::unique_ptr<Tokens> registerGuest(IdentityBase* identity) const;

  std::unique_ptr<GuestImpl> m_impl;
};

}  // namespace vnt
