/*
 * Stores the server, client and channel settings an identity is constructed with and returns
 * copies of some of them.
 */
#include "vnt/IdentityLevel1.h"

#include "vnt/Cloud.h"

namespace vnt {

// An empty channel is replaced here, once, by the one Cloud reports at that moment; a later change
// there does not reach this identity.
IdentityLevel1::IdentityLevel1(std::string const& serverUrl, std::string const& clientId,
                               std::string const& clientVersion, std::string const& clientSecret,
                               std::string const& distributionChannel)
    : m_serverUrl(serverUrl), m_clientId(clientId), m_clientSecret(clientSecret), m_clientVersion(clientVersion),
      m_distributionChannel(distributionChannel.empty() ? Cloud::getDistributionChannel() : distributionChannel) {}

IdentityLevel1::~IdentityLevel1() = default;

std::string IdentityLevel1::getServerUrl() const { return m_serverUrl; }

std::string IdentityLevel1::getDistributionChannel() const { return m_distributionChannel; }

std::string IdentityLevel1::getClientId() const { return m_clientId; }

}  // namespace vnt
