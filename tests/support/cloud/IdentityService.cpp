// The identity service's device login, token refresh and own profile.

#include <exception>

#include "support/cloud/ClientSignature.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

namespace {

// A login must carry each of these fields, but only their presence is checked here; an empty value
// passes this step.
char const* const kDeviceFields[] = {"clientId",       "clientSignature", "clientSalt", "clientVersion",
                                     "persistentGuid", "installationId",  "deviceType", "os",
                                     "osVersion",      "sdkVersion",      "tarvixVersion"};

// Shared by device login and refresh. An empty segment is left out of the reply instead of being
// sent as "". The lifetime is passed on as configured, so 0 is reported as 0, although
// IdentityState then treats the token as never expiring.
std::string accessReply(IssuedTokens const& tokens, int lifetime, std::string const& segment) {
  util::JSON reply;
  reply["accessToken"] = tokens.accessToken;
  reply["refreshToken"] = tokens.refreshToken;
  reply["expiresIn"] = lifetime;
  if (!segment.empty()) reply["segment"] = segment;
  return reply.toString(false);
}

// The order of the checks matters: the salt is used up only after the client id and signature have
// been accepted. A login refused earlier can therefore be repeated with the same salt, while
// repeating an accepted one gets 401.
Reply deviceLogin(TestCloud& cloud, Request const& request) {
  std::map<std::string, std::string> const form = decodeForm(request.body);
  for (char const* field : kDeviceFields)
    if (form.find(field) == form.end()) return errorReply(400, std::string("Missing field ") + field);
  if (form.at("clientId") != cloud.clientId()) return errorReply(401, "Unknown client");
  std::string const expected = expectedClientSignature(cloud.clientSecret(), form.at("clientId"),
                                                       form.at("clientSalt"), cloud.config().signatureIterations);
  // An empty expected signature counts as a failure; otherwise a form with an empty
  // "clientSignature" would match it.
  if (expected.empty() || expected != form.at("clientSignature")) return errorReply(401, "Invalid client signature");
  if (!cloud.identity().takeSalt(form.at("clientSalt"))) return errorReply(401, "Replayed client salt");
  IssuedTokens const tokens = cloud.identity().issueDeviceTokens(form, cloud.config().accessTokenLifetime);
  return jsonReply(200, accessReply(tokens, cloud.config().accessTokenLifetime, cloud.config().deviceSegment));
}

// A refresh needs three tokens: a live device access token in the header, plus the device's and
// the account's refresh tokens in the form. The account's refresh token is returned unchanged;
// only the access token is new.
Reply refresh(TestCloud& cloud, Request const& request) {
  Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
  if (caller.kind != Principal::DEVICE) return errorReply(401, "Device access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  // Indexing adds an empty value for a missing field, which is why the form is not const. No
  // issued token is empty, so a missing field ends in the same 403 as a wrong one.
  if (!cloud.identity().isDeviceRefreshToken(form["level1RefreshToken"]))
    return errorReply(403, "Invalid device refresh token");
  std::string const refreshToken = form["refreshToken"];
  std::string const accountId = cloud.identity().accountOfRefreshToken(refreshToken);
  if (accountId.empty()) return errorReply(403, "Invalid refresh token");
  AccountRecord account;
  // The record is read for its segment, which the reply repeats.
  cloud.identity().account(accountId, account);
  IssuedTokens const tokens =
      cloud.identity().issueAccountTokens(accountId, refreshToken, cloud.config().accessTokenLifetime);
  return jsonReply(200, accessReply(tokens, cloud.config().accessTokenLifetime, account.segment));
}

Reply getOwnProfile(TestCloud& cloud, Request const& request) {
  Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
  AccountRecord account;
  if (caller.kind != Principal::ACCOUNT || !cloud.identity().account(caller.id, account))
    return errorReply(401, "Account access token required");
  return jsonReply(200, account.profile);
}

// The update body's "personal" members replace those of the profile; a
// "phoneNumber" object replaces the profile's.
Reply updateOwnProfile(TestCloud& cloud, Request const& request) {
  Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
  AccountRecord account;
  if (caller.kind != Principal::ACCOUNT || !cloud.identity().account(caller.id, account))
    return errorReply(401, "Account access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  util::JSON profile;
  util::JSON model;
  // The stored profile is parsed too, because accounts can be created with arbitrary profile text;
  // if either text is unreadable the answer is 400 and the profile stays as it was.
  try {
    profile.parse(account.profile);
    model.parse(form["model"]);
  } catch (std::exception const& e) {
    return errorReply(400, std::string("Unreadable profile model: ") + e.what());
  }
  if (!model.isObject()) return errorReply(400, "The profile model must be an object");
  if (model.hasObject("personal")) {
    // Members are replaced one by one: {"a":1,"b":2} updated with {"b":3} becomes {"a":1,"b":3}. A
    // nested value is replaced whole, not merged.
    for (auto const& member : model.getObject("personal")) profile["personal"][member.first] = member.second;
  }
  // Other top-level members of the model are ignored, so a client cannot change its account ids or
  // linked networks this way.
  if (model.hasObject("phoneNumber")) profile["phoneNumber"] = model.get("phoneNumber");
  std::string const text = profile.toString(false);
  // The text stored is the text returned, so a following GET gives the same profile.
  cloud.identity().setProfile(caller.id, text);
  return jsonReply(200, text);
}

}  // namespace

void installIdentityService(TestCloud& cloud) {
  cloud.route("POST", "/identity/2.0/access", [&cloud](Request const& r) { return deviceLogin(cloud, r); });
  cloud.route("POST", "/identity/3.0/refresh", [&cloud](Request const& r) { return refresh(cloud, r); });
  cloud.route("GET", "/identity/3.0/profile/own", [&cloud](Request const& r) { return getOwnProfile(cloud, r); });
  cloud.route("POST", "/identity/3.0/profile/own",
              [&cloud](Request const& r) { return updateOwnProfile(cloud, r); });
}

}  // namespace testcloud
