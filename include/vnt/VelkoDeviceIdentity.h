#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/FormData.h"
#include "vnt/IdentityLevel1.h"

namespace vnt {

// The device identity: logs the installation in to the identity service
// ("/identity/2.0/access") with the game's client credentials, a fresh client
// signature and the device facts, without a player account. Every renewal is a
// complete device login; login() holds the token mutex for the whole exchange.
class VelkoDeviceIdentity : public IdentityLevel1 {
 public:
  VelkoDeviceIdentity(std::string const& serverUrl, std::string const& clientId, std::string const& clientVersion,
                      std::string const& clientSecret, std::string const& locale,
                      std::string const& distributionChannel, std::string const& definition,
                      std::string const& buildId);
  ~VelkoDeviceIdentity() override;

  // Stores the new tokens (a reply without a segment keeps the one held); throws
  // vnt::Exception "Login level 1 failure: <status>" with the status for any
  // answer but 200, and leaves the tokens as they were on every failure.
  void login() override;

  // The device login form, built anew (with a fresh signature); nothing is sent.
  // Uses the custom persistent identifier when one is set.
  FormData getRequestParameters() const;

 private:
  std::string m_locale;
  std::string m_definition;
  std::string m_buildId;
};

// Overrides for the game, set before the first login (no lock): the device model
// of the login form, and the persistent identifier of getRequestParameters. Empty
// means no override.
extern std::string s_customDeviceModel;
extern std::string s_custom_persistentGUID;

void VelkoDeviceIdentity_set_custom_persistentGUID(std::string const& guid);

}  // namespace vnt

extern "C" void VelkoDeviceIdentity_set_custom_device_model(std::string const& model);
