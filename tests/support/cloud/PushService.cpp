// Push registration: "/push/1.0/register" and "/push/1.0/unregister".

#include "support/cloud/PushService.h"

#include <vector>

#include "support/cloud/TestCloud.h"

namespace testcloud {

// Keeps a set of message tokens per account and answers the two POST routes that fill and empty
// it. Both handlers go through authorizeAccount first, which turns the X-Access-Token header into
// an account id, and touch the state only under that id. The state is reached through pushService,
// so a test can read with tokens() what a handler stored. Its methods lock m_mutex themselves and
// hand out copies.
std::set<std::string> PushServiceState::tokens(std::string const& accountId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_tokens.find(accountId);
  return found == m_tokens.end() ? std::set<std::string>() : found->second;
}

void PushServiceState::add(std::string const& accountId, std::string const& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first token creates the account's set; registering the same token again changes nothing.
  m_tokens[accountId].insert(token);
}

void PushServiceState::clear(std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tokens.erase(accountId);
}

PushServiceState& pushService(TestCloud& cloud) { return cloud.extension<PushServiceState>(); }

namespace {

// On true accountId is set; on false failure holds the reply to send and accountId is left as it
// was.
bool authorizeAccount(TestCloud& cloud, Request const& request, std::string& accountId, Reply& failure) {
  Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
  if (!principal) {
    failure = errorReply(401, "Access token required");
    return false;
  }
  if (principal.kind != Principal::ACCOUNT) {
    failure = errorReply(403, "An account token is required");
    return false;
  }
  accountId = principal.id;
  return true;
}

// The names of a form body, in order.
std::vector<std::string> namesOf(std::string const& body) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < body.size()) {
    size_t const end = body.find('&', start);
    std::string const pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Without '=' find gives npos and substr takes the whole pair, so a bare name counts too.
    names.push_back(urlDecode(pair.substr(0, pair.find('='))));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

}  // namespace

void installPushService(TestCloud& cloud) {
  cloud.route("POST", "/push/1.0/register", [&cloud](Request const& request) {
    std::string accountId;
    Reply failure;
    if (!authorizeAccount(cloud, request, accountId, failure)) return failure;
    // Compares the whole list, so a missing, extra, repeated or reordered field gets 400. The map
    // from decodeForm could not show the order.
    if (namesOf(request.body) != std::vector<std::string>{"messageToken", "utcOffset", "serviceIds"})
      return errorReply(400, "Expected the fields messageToken, utcOffset and serviceIds");
    std::map<std::string, std::string> form = decodeForm(request.body);
    // utcOffset may be empty; only the other two need a value.
    if (form["messageToken"].empty() || form["serviceIds"].empty()) return errorReply(400, "Empty field");
    pushService(cloud).add(accountId, form["messageToken"]);
    return jsonReply(200, "{}");
  });
  cloud.route("POST", "/push/1.0/unregister", [&cloud](Request const& request) {
    std::string accountId;
    Reply failure;
    if (!authorizeAccount(cloud, request, accountId, failure)) return failure;
    pushService(cloud).clear(accountId);
    return jsonReply(200, "{}");
  });
}

}  // namespace testcloud
