#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/IdentityBase.h"

namespace vnt {

// The configuration every device-level identity holds. The client secret only
// signs the device login: it is never sent, logged or written anywhere.
class IdentityLevel1 : public IdentityBase {
 public:
  // An empty distribution channel becomes vnt::Cloud::getDistributionChannel().
  IdentityLevel1(std::string const& serverUrl, std::string const& clientId, std::string const& clientVersion,
                 std::string const& clientSecret, std::string const& distributionChannel);
  ~IdentityLevel1() override;

  std::string getServerUrl() const override;
  std::string getDistributionChannel() const override;
  std::string getClientId() const override;

 protected:
  std::string const& getClientVersion() const { return m_clientVersion; }
  std::string const& getClientSecret() const { return m_clientSecret; }

 private:
  std::string m_serverUrl;
  std::string m_clientId;
  std::string m_clientSecret;
  std::string m_clientVersion;
  std::string m_distributionChannel;
};

}  // namespace vnt
