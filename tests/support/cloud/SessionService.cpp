// The session login and the identity service's account requests (see
// SessionService.h).

#include "support/cloud/SessionService.h"

#include <exception>

#include "support/cloud/ClientSignature.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

// ---- state

void SessionServiceState::setConfig(std::string const& json) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stored as text without a check; sessionLogin parses it for each reply, so a change shows from
  // the next login on.
  m_config = json;
}

std::string SessionServiceState::config() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_config;
}

void SessionServiceState::setSegments(std::string const& json) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_segments = json;
}

std::string SessionServiceState::segments() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_segments;
}

std::vector<std::string> SessionServiceState::accounts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_accounts;
}

void SessionServiceState::rememberAccount(std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A repeated login must not add the account twice. The vector is searched in place of using a
  // set because accounts() promises the order of first appearance.
  for (std::string const& known : m_accounts)
    if (known == accountId) return;
  m_accounts.push_back(accountId);
}

std::string SessionServiceState::linkedAccount(std::string const& provider, std::string const& userId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The key joins both parts, so user "42" of provider "net" is found under "net:42", and the same
  // user id at another provider is a separate link.
  auto const it = m_links.find(provider + ":" + userId);
  return it == m_links.end() ? std::string() : it->second;
}

void SessionServiceState::link(std::string const& provider, std::string const& userId, std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Linking a network user again replaces the account stored before.
  m_links[provider + ":" + userId] = accountId;
}

void SessionServiceState::unlink(std::string const& provider, std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_links.begin(); it != m_links.end();) {
    // The prefix is compared with its colon, so unlinking "net" leaves "network:7" alone. Only
    // links to this account go; other accounts keep theirs. erase returns the next entry, so the
    // iterator is advanced by hand only when nothing was erased.
    if (it->second == accountId && it->first.compare(0, provider.size() + 1, provider + ":") == 0)
      it = m_links.erase(it);
    else
      ++it;
  }
}

std::string SessionServiceState::issueRefreshToken(std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The number comes from the map's size, so the first token is "ext-refresh-1". This stays unique
  // because no method removes entries; if one did, a number could come up again and overwrite a
  // live token.
  std::string const token = "ext-refresh-" + std::to_string(m_refreshTokens.size() + 1);
  m_refreshTokens[token] = accountId;
  return token;
}

std::string SessionServiceState::accountOfRefreshToken(std::string const& token) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_refreshTokens.find(token);
  return it == m_refreshTokens.end() ? std::string() : it->second;
}

std::vector<std::string> SessionServiceState::issuedRefreshTokens() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> tokens;
  // The map sorts by text, so this is not the order of issue: "ext-refresh-10" comes before
  // "ext-refresh-2".
  for (auto const& entry : m_refreshTokens) tokens.push_back(entry.first);
  return tokens;
}

SessionServiceState& sessionService(TestCloud& cloud) { return cloud.extension<SessionServiceState>(); }

namespace {

// Each of these must be a string in the "access" object. sessionLogin checks them in this order
// and names the first one missing.
char const* const kDeviceFields[] = {"clientId",       "clientSignature", "clientSalt", "clientVersion",
                                     "persistentGuid", "installationId",  "deviceType", "os",
                                     "osVersion",      "sdkVersion",      "tarvixVersion"};

// The caller's account, or "" (no live account token).
std::string callerAccount(TestCloud& cloud, Request const& request) {
  // Callers test for the empty string, so a token of another kind is treated like no token and
  // gets their 401.
  Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
  return caller.kind == Principal::ACCOUNT ? caller.id : std::string();
}

util::JSON profileOf(TestCloud& cloud, std::string const& accountId) {
  AccountRecord account;
  util::JSON profile;
  // When the account is not found, the profile stays a default JSON value.
  if (cloud.identity().account(accountId, account)) profile.parse(account.profile);
  return profile;
}

// ---- session login

Reply sessionLogin(TestCloud& cloud, Request const& request) {
  util::JSON body;
  try {
    body.parse(request.body);
  } catch (std::exception const&) {
    return errorReply(400, "The body must be JSON");
  }
  // Makes sure that "refresh" has a "token" member before it is read below. Null passes here,
  // because it asks for a new account.
  if (!body.hasObject("access") || !body.hasObject("refresh") || !body.get("refresh").has("token"))
    return errorReply(400, "Expected \"access\" and \"refresh\"");
  util::JSON const& access = body.get("access");
  for (char const* field : kDeviceFields)
    if (!access.hasString(field)) return errorReply(400, std::string("Missing field ") + field);
  if (access.getString("clientId") != cloud.clientId()) return errorReply(400, "Unknown client");
  std::string const expected = expectedClientSignature(cloud.clientSecret(), access.getString("clientId"),
                                                       access.getString("clientSalt"),
                                                       cloud.config().signatureIterations);
  // An empty expected signature is refused by itself; otherwise an empty clientSignature would
  // equal it and pass.
  if (expected.empty() || expected != access.getString("clientSignature"))
    return errorReply(400, "Invalid client signature");
  // Comes after the other form checks, so a form refused for its fields, client id or signature
  // never reaches takeSalt.
  if (!cloud.identity().takeSalt(access.getString("clientSalt"))) return errorReply(400, "Replayed client salt");

  util::JSON const& token = body.get("refresh").get("token");
  std::string refreshToken;
  std::string accountId;
  if (token.isString()) {
    refreshToken = token.getString();
    // Refresh tokens live in two places: the identity state has its own, and externalAuth issues
    // others through the session state. Both are asked before the token counts as unknown, so a
    // client can log in here with a token from a network login.
    accountId = cloud.identity().accountOfRefreshToken(refreshToken);
    if (accountId.empty()) accountId = sessionService(cloud).accountOfRefreshToken(refreshToken);
    if (accountId.empty()) return errorReply(401, "Invalid refresh token");
  } else if (token.isNull()) {
    // refreshToken is still empty when it is passed in; what it holds after the call goes on to
    // issueAccountTokens below.
    accountId = cloud.identity().createAccount(refreshToken).accountId;
  } else {
    return errorReply(400, "The refresh token must be a string or null");
  }
  SessionServiceState& state = sessionService(cloud);
  // Puts the account on the list that validateNickname searches, for new and returning accounts
  // alike.
  state.rememberAccount(accountId);

  int const lifetime = cloud.config().accessTokenLifetime;
  IssuedTokens const tokens = cloud.identity().issueAccountTokens(accountId, refreshToken, lifetime);
  util::JSON userAuth;
  userAuth["accessToken"] = tokens.accessToken;
  userAuth["refreshToken"] = tokens.refreshToken;
  // The reply never shows a negative lifetime: -5 is sent as 0, while issueAccountTokens gets the
  // -5 itself.
  userAuth["expiresIn"] = lifetime > 0 ? lifetime : 0;
  util::JSON reply;
  // The stored text is parsed so that it goes into the reply as a JSON array and not as a quoted
  // string.
  reply["segments"] = util::JSON().parse(state.segments());
  reply["userAuth"] = userAuth;
  reply["profile"] = profileOf(cloud, accountId);
  reply["config"] = util::JSON().parse(state.config());
  return jsonReply(200, reply.toString(false));
}

// ---- external networks

// Removes the entries of `provider` from the array member `key`.
void removeProvider(util::JSON& profile, std::string const& key, std::string const& provider) {
  if (!profile.hasArray(key)) return;
  std::vector<util::JSON> kept;
  // Entries without a string "provider" are kept, since they cannot be matched to a network.
  for (util::JSON const& entry : profile.getArray(key))
    if (!entry.hasString("provider") || entry.getString("provider") != provider) kept.push_back(entry);
  profile[key] = kept;
}

Reply externalAuth(TestCloud& cloud, Request const& request) {
  // The token is checked before the body, so a request that has neither a live account token nor
  // valid JSON gets 401, not 400.
  std::string const caller = callerAccount(cloud, request);
  if (caller.empty()) return errorReply(401, "Account access token required");
  util::JSON body;
  try {
    body.parse(request.body);
  } catch (std::exception const&) {
    return errorReply(400, "The body must be JSON");
  }
  if (!body.hasString("provider") || !body.hasObject("externalAttributes"))
    return errorReply(400, "Expected \"provider\" and \"externalAttributes\"");
  std::string const provider = body.getString("provider");
  util::JSON const& attributes = body.get("externalAttributes");
  if (provider.empty() || !attributes.hasString("accessToken") || !attributes.hasString("userId"))
    return errorReply(400, "Missing network credentials");
  std::string const userId = attributes.getString("userId");

  SessionServiceState& state = sessionService(cloud);
  // A known network user decides the account: if it is linked to B while A calls, the tokens in
  // the reply are for B and no profile changes.
  std::string accountId = state.linkedAccount(provider, userId);
  if (accountId.empty()) {
    // A new network user joins the caller's account.
    accountId = caller;
    state.link(provider, userId, accountId);
    util::JSON profile = profileOf(cloud, accountId);
    util::JSON network;
    network["provider"] = provider;
    network["id"] = userId;
    // Older entries of this provider go first, so each list ends up with one entry for it: after
    // user 7 and then user 8 of "net" join, only 8 is listed.
    removeProvider(profile, "externalNetworks", provider);
    removeProvider(profile, "socialNetworks", provider);
    for (char const* key : {"externalNetworks", "socialNetworks"}) {
      // getArray below needs an array, so a missing one, as in a new profile, is created empty
      // first.
      if (!profile.hasArray(key)) profile[key] = std::vector<util::JSON>();
      profile[key].getArray().push_back(network);
    }
    // The changes so far were made to a parsed copy; this stores them in the account.
    cloud.identity().setProfile(accountId, profile.toString(false));
  }
  state.rememberAccount(accountId);

  AccountRecord account;
  // Read for the segment only. If it stays empty, the reply leaves the member out.
  cloud.identity().account(accountId, account);
  // Every network login gets a refresh token of its own for the account.
  std::string const refreshToken = state.issueRefreshToken(accountId);
  int const lifetime = cloud.config().accessTokenLifetime;
  IssuedTokens const tokens = cloud.identity().issueAccountTokens(accountId, refreshToken, lifetime);
  util::JSON reply;
  reply["accessToken"] = tokens.accessToken;
  reply["refreshToken"] = tokens.refreshToken;
  reply["expiresIn"] = lifetime > 0 ? lifetime : 0;
  if (!account.segment.empty()) reply["segment"] = account.segment;
  return jsonReply(200, reply.toString(false));
}

// Shared by two routes that differ only in `member`, the profile list to clean: remove passes
// "externalNetworks", disconnect "socialNetworks". Both drop the links of the provider to the
// caller, so externalAuth then treats such a user as new.
Reply externalUnlink(TestCloud& cloud, Request const& request, char const* member) {
  std::string const caller = callerAccount(cloud, request);
  if (caller.empty()) return errorReply(401, "Account access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  std::string const provider = form["provider"];
  if (provider.empty()) return errorReply(400, "Missing field provider");
  util::JSON profile = profileOf(cloud, caller);
  // Nothing fails when the provider is not in the list: the profile is stored with the same
  // entries and the reply is still 200.
  removeProvider(profile, member, provider);
  cloud.identity().setProfile(caller, profile.toString(false));
  sessionService(cloud).unlink(provider, caller);
  return jsonReply(200, "{}");
}

// ---- profiles

Reply validateNickname(TestCloud& cloud, Request const& request) {
  if (callerAccount(cloud, request).empty()) return errorReply(401, "Account access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  std::string const nickname = form["nickname"];
  std::string message;
  // size() counts bytes, so a letter that takes two bytes in UTF-8 counts twice. Lengths 3 to 16
  // pass; 2 and 17 do not.
  if (nickname.size() < 3) {
    message = "Nickname is too short";
  } else if (nickname.size() > 16) {
    message = "Nickname is too long";
  } else if (form["checkUnique"] == "true") {
    // accounts() returns a copy, so the session mutex is not held while the profiles are fetched
    // from the identity state. Names are compared exactly, upper and lower case being different,
    // and a profile without a nickname is passed over.
    for (std::string const& accountId : sessionService(cloud).accounts()) {
      util::JSON const profile = profileOf(cloud, accountId);
      if (profile.hasObject("personal") && profile.get("personal").hasString("nickName") &&
          profile.get("personal").getString("nickName") == nickname) {
        message = "Nickname is taken";
        break;
      }
    }
  }
  util::JSON reply;
  // An empty message means valid, so a check added above must set a text to refuse a name. A
  // refused name is still answered with 200.
  reply["isValid"] = message.empty();
  reply["validationMsg"] = message;
  return jsonReply(200, reply.toString(false));
}

}  // namespace

// The login path is fixed here from the client id of this moment. The lambdas keep a reference to
// cloud, which must live as long as its routes.
void installSessionService(TestCloud& cloud) {
  cloud.route("POST", "/session/1/apps/" + cloud.clientId() + "/sessions",
              [&cloud](Request const& r) { return sessionLogin(cloud, r); });
  cloud.route("POST", "/identity/2.0/external/auth", [&cloud](Request const& r) { return externalAuth(cloud, r); });
  cloud.route("POST", "/identity/2.0/external/remove",
              [&cloud](Request const& r) { return externalUnlink(cloud, r, "externalNetworks"); });
  cloud.route("POST", "/identity/2.0/external/disconnect",
              [&cloud](Request const& r) { return externalUnlink(cloud, r, "socialNetworks"); });
  cloud.route("POST", "/identity/2.0/profile/nickname/validate",
              [&cloud](Request const& r) { return validateNickname(cloud, r); });
}

}  // namespace testcloud
