/*
 * Logs in with facts about the device instead of a name and password entered by the player. Both
 * login() and getRequestParameters() gather these facts and build a Level1LoginRequest; the first
 * executes it and stores the resulting tokens, the second only returns its form parameters. Two
 * process-wide strings can override what the platform reports.
 */
#include "vnt/VelkoDeviceIdentity.h"

#include "core/IdentityBaseImpl.h"
#include "core/Level1LoginRequest.h"
#include "pf/DeviceInfo.h"
#include "vnt/AccountUUID.h"
#include "vnt/UniqueDeviceIdentifier.h"
#include "vnt/Utils.h"

namespace vnt {

// Shared by all identities in the process; empty means that the platform's model is used.
std::string s_customDeviceModel;
// Read by getRequestParameters(); empty means that the device's own identifier is used.
std::string s_custom_persistentGUID;

void VelkoDeviceIdentity_set_custom_persistentGUID(std::string const& guid) { s_custom_persistentGUID = guid; }

VelkoDeviceIdentity::VelkoDeviceIdentity(std::string const& serverUrl, std::string const& clientId,
                                         std::string const& clientVersion, std::string const& clientSecret,
                                         std::string const& locale, std::string const& distributionChannel,
                                         std::string const& definition, std::string const& buildId)
    : IdentityLevel1(serverUrl, clientId, clientVersion, clientSecret, distributionChannel), m_locale(locale),
      m_definition(definition), m_buildId(buildId) {}

VelkoDeviceIdentity::~VelkoDeviceIdentity() = default;

namespace {

struct DeviceFacts {
  std::string installationId;
  std::string model;
  std::string osName;
  std::string osVersion;
  std::string utcOffset;
};

// Collected anew for each request, so a custom model set later shows in the next one.
DeviceFacts gatherDeviceFacts() {
  DeviceFacts facts;
  facts.installationId = getAccountUUID();
  pf::DeviceInfo info;
  facts.model = s_customDeviceModel.empty() ? info.getModel() : s_customDeviceModel;
  facts.osName = info.getOSName();
  facts.osVersion = info.getOSVersion();
  facts.utcOffset = Utils::getOffsetFromUTC();
  return facts;
}

}  // namespace

void VelkoDeviceIdentity::login() {
  // Held until updateTokens() has returned, so another thread that takes this lock waits for the
  // whole login.
  lang::Mutex::Lock guard(getImpl().getLock());
  std::string const persistentId = UniqueDeviceIdentifier::getIdentifier();
  DeviceFacts const facts = gatherDeviceFacts();
  // The facts are all plain strings passed by position: a swapped pair would still compile, so
  // keep the order in step with the constructor and with getRequestParameters().
  Level1LoginRequest const request(getServerUrl(), getClientId(), getClientVersion(), persistentId,
                                   facts.installationId, facts.model, facts.osName, facts.osVersion,
                                   getClientSecret(), getDistributionChannel(), m_locale, facts.utcOffset,
                                   m_definition, m_buildId);
  // If execute() throws, updateTokens() is not reached and the previous tokens stay.
  updateTokens(request.execute());
}

FormData VelkoDeviceIdentity::getRequestParameters() const {
  std::string const persistentId =
      s_custom_persistentGUID.empty() ? UniqueDeviceIdentifier::getIdentifier() : s_custom_persistentGUID;
  DeviceFacts const facts = gatherDeviceFacts();
  Level1LoginRequest const request(getServerUrl(), getClientId(), getClientVersion(), persistentId,
                                   facts.installationId, facts.model, facts.osName, facts.osVersion,
                                   getClientSecret(), getDistributionChannel(), m_locale, facts.utcOffset,
                                   m_definition, m_buildId);
  return request.getRequestParameters();
}

}  // namespace vnt

// C linkage gives the function an unmangled name outside the namespace, but its std::string
// parameter still calls for a C++ caller. An empty model brings back the platform's own.
extern "C" void VelkoDeviceIdentity_set_custom_device_model(std::string const& model) {
  vnt::s_customDeviceModel = model;
}
