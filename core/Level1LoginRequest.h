#pragma once

#include <string>

#include "vnt/FormData.h"
#include "vnt/Tokens.h"

namespace vnt {

// The device login form and its POST to "/identity/2.0/access". The client secret
// only signs the form.
class Level1LoginRequest {
 public:
  Level1LoginRequest(std::string const& serverUrl, std::string const& clientId, std::string const& clientVersion,
                     std::string const& persistentId, std::string const& installationId,
                     std::string const& deviceType, std::string const& osName, std::string const& osVersion,
                     std::string const& clientSecret, std::string const& distributionChannel,
                     std::string const& locale, std::string const& utcOffset, std::string const& definition,
                     std::string const& buildId);

  // Eleven fields always, in order, then the five optional ones that are not empty.
  FormData getRequestParameters() const;
  // Sends the form through the shared HTTP client and reads the access reply.
  Tokens execute() const;

 private:
  std::string m_serverUrl;
  std::string m_clientId;
  std::string m_clientVersion;
  std::string m_persistentId;
  std::string m_installationId;
  std::string m_deviceType;
  std::string m_osName;
  std::string m_osVersion;
  std::string m_clientSecret;
  std::string m_distributionChannel;
  std::string m_locale;
  std::string m_utcOffset;
  std::string m_definition;
  std::string m_buildId;
};

}  // namespace vnt
