/*
 * Performs the first-level login: it gathers the client, device and installation values into a
 * signed form, posts it to the identity service and returns the tokens from the reply. The
 * constructor stores the values, getRequestParameters() builds the form from them, and execute()
 * sends it and gives a successful reply to JsonAccessParser. The object keeps no result, so each
 * execute() builds and sends a new request.
 */
#include "core/Level1LoginRequest.h"

#include "core/JsonAccessParser.h"
#include "lang/Format.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/HttpClient.h"
#include "vnt/Request.h"
#include "vnt/StringProtector.h"

namespace vnt {

namespace {
// The SDK version 2.0.0.0 and the framework version 1.4.35 (0x10423) as the
// identity service expects them.
char const* const SDK_VERSION = "2000000";
// The hexadecimal form written in decimal: 1 * 65536 + 4 * 256 + 35 = 66595.
char const* const TARVIX_VERSION = "66595";
}  // namespace

Level1LoginRequest::Level1LoginRequest(std::string const& serverUrl, std::string const& clientId,
                                       std::string const& clientVersion, std::string const& persistentId,
                                       std::string const& installationId, std::string const& deviceType,
                                       std::string const& osName, std::string const& osVersion,
                                       std::string const& clientSecret, std::string const& distributionChannel,
                                       std::string const& locale, std::string const& utcOffset,
                                       std::string const& definition, std::string const& buildId)
    : m_serverUrl(serverUrl), m_clientId(clientId), m_clientVersion(clientVersion), m_persistentId(persistentId),
      m_installationId(installationId), m_deviceType(deviceType), m_osName(osName), m_osVersion(osVersion),
      m_clientSecret(clientSecret), m_distributionChannel(distributionChannel), m_locale(locale),
      m_utcOffset(utcOffset), m_definition(definition), m_buildId(buildId) {}

FormData Level1LoginRequest::getRequestParameters() const {
  // The pair holds the signature first and its salt second, and both are sent. The client secret
  // goes into the signature but is not itself a form field.
  std::pair<std::string, std::string> const signature = StringProtector::createSignature(m_clientSecret, m_clientId);
  FormData form;
  form.append("clientId", m_clientId);
  form.append("clientSignature", signature.first);
  form.append("clientSalt", signature.second);
  form.append("clientVersion", m_clientVersion);
  form.append("persistentGuid", m_persistentId);
  form.append("installationId", m_installationId);
  form.append("deviceType", m_deviceType);
  form.append("os", m_osName);
  form.append("osVersion", m_osVersion);
  form.append("sdkVersion", SDK_VERSION);
  form.append("tarvixVersion", TARVIX_VERSION);
  // From here on the values are optional: an empty one is left out, whereas the fields above are
  // sent even when empty.
  if (!m_distributionChannel.empty()) form.append("distributionChannel", m_distributionChannel);
  if (!m_locale.empty()) form.append("locale", m_locale);
  if (!m_utcOffset.empty()) form.append("utcOffset", m_utcOffset);
  if (!m_definition.empty()) form.append("definition", m_definition);
  if (!m_buildId.empty()) form.append("buildId", m_buildId);
  return form;
}

Tokens Level1LoginRequest::execute() const {
  // The path is joined on as it stands, so a server URL ending in a slash would give a double
  // slash.
  Request request(m_serverUrl + "/identity/2.0/access");
  request.setReplyLimit(VNT_REPLY_LIMIT_IDENTITY_BYTES);
  request << FormDataBody(getRequestParameters());
  // Traced by the HTTP client with the signature and salt masked.
  net::HttpResponse const response = Cloud::getClientInstance()->post(request, false);
  // Only 200 counts as success; even 201 or 204 throws. The test precedes parsing so that an error
  // body is not read as tokens, and the status is passed on both in the message and as a number.
  if (response.status != 200)
    throw Exception(lang::Format("Login level 1 failure: {0}", response.status).format(), response.status);
  return JsonAccessParser().parse(response.body);
}

}  // namespace vnt
