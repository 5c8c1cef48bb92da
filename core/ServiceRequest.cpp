/*
 * Describes a call to a server-side service and turns it into a plain Request once the identity,
 * and with it the server address, is known. Until then an inner Request with a placeholder URL
 * collects the query, headers and body. getRequest composes the address and buildRequest puts it
 * on a copy, so one ServiceRequest can serve several identities. AppRequest changes the path
 * layout, IdentityRequest the version.
 */
#include "vnt/ServiceRequest.h"

#include <cctype>
#include <vector>

#include "lang/String.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"
#include "vnt/IdentityBase.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

struct ReplyLimit {
  char const* service;
  unsigned long bytes;
};

// What each service can answer. Replies are kilobytes but for lists (friends,
// products, scores, messages, assets) and the game's stored values.
ReplyLimit const REPLY_LIMITS[] = {
    {"identity", VNT_REPLY_LIMIT_IDENTITY_BYTES},
    {"session", VNT_REPLY_LIMIT_SESSION_BYTES},
    {"configuration", VNT_REPLY_LIMIT_CONFIGURATION_BYTES},
    {"catalog", VNT_REPLY_LIMIT_CATALOG_BYTES},
    {"wallet", VNT_REPLY_LIMIT_WALLET_BYTES},
    {"codes", VNT_REPLY_LIMIT_CODES_BYTES},
    {"reward", VNT_REPLY_LIMIT_CODES_BYTES},
    {"push", VNT_REPLY_LIMIT_PUSH_BYTES},
    {"flowrouter", VNT_REPLY_LIMIT_FLOW_BYTES},
    {"matchmaking", VNT_REPLY_LIMIT_FLOW_BYTES},
    {"leaderboard", VNT_REPLY_LIMIT_LEADERBOARD_BYTES},
    {"storage", VNT_REPLY_LIMIT_STORAGE_BYTES},
    {"brenlo", VNT_REPLY_LIMIT_ASSETS_BYTES},
    {"ads", VNT_REPLY_LIMIT_ADS_BYTES},
    {"collector", VNT_REPLY_LIMIT_ANALYTICS_BYTES},
};

unsigned long replyLimitOf(std::string const& service) {
  for (ReplyLimit const& limit : REPLY_LIMITS)
    if (service == limit.service) return limit.bytes;
  // A service missing from the table gets 0, the value a new Request starts with. Names are
  // compared with exact case.
  return 0;
}

}  // namespace

ServiceRequest::ServiceRequest(std::string const& service, std::string const& version, std::string const& method)
    : m_service(service), m_version(version), m_method(method), m_connectionTimeout(-1), m_request("URL_NOT_SET") {
  // Set first, so a later setReplyLimit call overrides the table.
  m_request.setReplyLimit(replyLimitOf(service));
}

ServiceRequest& ServiceRequest::operator<<(std::pair<std::string, std::string> const& queryPair) {
  m_request << queryPair;
  return *this;
}

ServiceRequest& ServiceRequest::operator<<(std::string const& headerLine) {
  m_request << headerLine;
  return *this;
}

ServiceRequest& ServiceRequest::operator<<(Body const& body) {
  m_request << body;
  return *this;
}

void ServiceRequest::setUrl(std::string const& url) { m_request.setUrl(url); }

void ServiceRequest::setVersion(std::string const& version) { m_version = version; }

void ServiceRequest::setConnectionTimeout(int milliseconds) { m_connectionTimeout = milliseconds; }

void ServiceRequest::setReplyLimit(unsigned long bytes) { m_request.setReplyLimit(bytes); }

void ServiceRequest::setPersonalContent(bool personal) { m_request.setPersonalContent(personal); }

Request ServiceRequest::buildRequest(std::string const& url) const {
  Request request(m_request);
  request.setUrl(url);
  // The initial -1 means no timeout was chosen, and the copy keeps its own; an explicit 0 is
  // passed on.
  if (m_connectionTimeout >= 0) request.setConnectionTimeout(m_connectionTimeout);
  return request;
}

Request ServiceRequest::getRequest(IdentityBase const& identity) const {
  // The method is inserted as it is, so its slashes separate path segments and callers must escape
  // the parts beforehand.
  return buildRequest(identity.getServerUrl() + "/" + m_service + "/" + m_version + "/" + m_method);
}

AppRequest::AppRequest(std::string const& service, std::string const& version, std::string const& method)
    : ServiceRequest(service, version, method) {}

Request AppRequest::getRequest(IdentityBase const& identity) const {
  return buildRequest(identity.getServerUrl() + "/" + getService() + "/" + getVersion() + "/apps/" +
                      Utils::pathSegment(identity.getClientId()) + "/" + getMethod());
}

IdentityRequest::IdentityRequest(std::string const& method) : ServiceRequest("identity", "2.0", method) {
  std::string const lower = lang::string::tolower(method);
  // Lower case serves only this comparison: "Profile/Own" gets version 3.0 but is sent as written.
  // The whole method must match, so "refresh/x" would stay at 2.0.
  if (lower == "mivo/login" || lower == "guest/upgrade" || lower == "profile/own" || lower == "refresh")
    setVersion("3.0");
}

std::string removeVersionInfoFromUrl(std::string const& url) {
  std::vector<size_t> slashes;
  for (size_t i = 1; i < url.size(); ++i)
    if (url[i] == '/') slashes.push_back(i);
  if (slashes.size() <= 2) return url;
  size_t const secondToLast = slashes[slashes.size() - 2];
  // The cast is needed because isdigit is undefined for negative char values.
  if (secondToLast + 1 < url.size() && std::isdigit(static_cast<unsigned char>(url[secondToLast + 1])))
    return url.substr(0, secondToLast + 1);
  return url;
}

}  // namespace vnt
