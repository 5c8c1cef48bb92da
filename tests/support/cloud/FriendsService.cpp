// The identity service's friend routes of the test cloud (account access token):
//   POST /identity/2.0/external/connect  {"provider", "externalAttributes": {"userId",
//        ["accessToken", "clientId", "name", "avatarUrl"]}}: links the network user to
//        the caller's account; "profile/own" then lists it under "socialNetworks"
//        ({"provider", "id", "socialAttributes": {"name", "avatarUrl"}}).
//   POST /identity/2.0/<provider>/upgrade  form fields of the network's record; a
//        "gameCenterId" links that game-service player like a connect.
//   POST /identity/2.0/friends  form "networkId" (repeated), then "networkProvider":
//        the caller's friends on that network, replacing an earlier upload.
//   GET  /identity/2.0/friends[?networkProvider=P&clientId=C]
//        {"socialFriends": [{"id": <public account id>, "socialNetworks": [{"networkId",
//        "provider", "socialAttributes"}]}]}: the accounts linked to the caller's
//        uploaded ids (of provider P only, when given), in upload order.

#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/cloud/SessionService.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

namespace {

// These names only decide which upgrade routes exist; connect accepts any non-empty provider name.
char const* const kProviders[] = {"facebook", "sinaweibo", "gamecenter", "kakaotalk"};

// Uploaded friend ids: account -> provider -> ids in upload order.
struct Uploads {
  std::mutex mutex;
  // The inner list is a vector of pairs, not a map, because listFriends answers in upload order.
  // Each provider appears once per account, since uploadFriends replaces an existing list in
  // place.
  std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> byAccount;
};

// Every name/value pair of a form or query, in order (decodeForm keeps one per name).
std::vector<std::pair<std::string, std::string>> formPairs(std::string const& text) {
  // Splitting happens before decoding, so an encoded "&" or "=" stays inside its value.
  // "networkId=1&networkId=2&networkProvider=facebook" gives three pairs, with both ids kept in
  // order. A piece without "=" becomes a name with an empty value, and empty pieces, as in
  // "a=1&&b=2", are skipped.
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string const pair = text.substr(start, end - start);
    size_t const eq = pair.find('=');
    if (!pair.empty()) {
      if (eq == std::string::npos)
        pairs.emplace_back(urlDecode(pair), std::string());
      else
        pairs.emplace_back(urlDecode(pair.substr(0, eq)), urlDecode(pair.substr(eq + 1)));
    }
    // After the last piece end equals the text size, so start moves past it and the loop stops.
    start = end + 1;
  }
  return pairs;
}

// A device token yields the empty string just as an unknown or expired token does, so the routes
// can answer 401 on one check.
std::string callerAccount(TestCloud& cloud, Request const& request) {
  Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
  return caller.kind == Principal::ACCOUNT ? caller.id : std::string();
}

// For an unknown account nothing is parsed and the JSON value stays as constructed, which is why
// callers test for "socialNetworks" before reading it.
util::JSON profileOf(TestCloud& cloud, std::string const& accountId) {
  AccountRecord account;
  util::JSON profile;
  if (cloud.identity().account(accountId, account)) profile.parse(account.profile);
  return profile;
}

// Links (provider, userId) to the account and lists it in the account's profile.
void linkNetwork(TestCloud& cloud, std::string const& accountId, std::string const& provider,
                 std::string const& userId, util::JSON const& attributes) {
  // Both records are needed: listFriends finds the account through this link, and then reads the
  // name and avatar from the profile entry written below.
  sessionService(cloud).link(provider, userId, accountId);
  util::JSON profile = profileOf(cloud, accountId);
  // Entries of other providers are kept and the one for this provider is dropped, so linking a
  // second user of the same network replaces the first in the profile. The new entry goes to the
  // end of the list.
  std::vector<util::JSON> kept;
  if (profile.hasArray("socialNetworks"))
    for (util::JSON const& entry : profile.getArray("socialNetworks"))
      if (!entry.hasString("provider") || entry.getString("provider") != provider) kept.push_back(entry);
  util::JSON network;
  network["provider"] = provider;
  network["id"] = userId;
  network["socialAttributes"] = attributes;
  kept.push_back(network);
  profile["socialNetworks"] = kept;
  cloud.identity().setProfile(accountId, profile.toString(false));
}

// The "socialAttributes" the account's profile lists for the provider.
util::JSON attributesOf(TestCloud& cloud, std::string const& accountId, std::string const& provider) {
  // The first entry that matches the provider and has an attributes object wins. Without one the
  // result is an empty object, so "socialAttributes" in the friends reply is still an object.
  util::JSON const profile = profileOf(cloud, accountId);
  if (profile.hasArray("socialNetworks"))
    for (util::JSON const& entry : profile.getArray("socialNetworks"))
      if (entry.hasString("provider") && entry.getString("provider") == provider && entry.hasObject("socialAttributes"))
        return entry.get("socialAttributes");
  util::JSON empty;
  empty = std::map<std::string, util::JSON>();
  return empty;
}

// The checks run from token to content type to body, and nothing is stored until all have passed.
// The content type is compared exactly, so a value with a charset parameter gets 415.
Reply connect(TestCloud& cloud, Request const& request) {
  std::string const caller = callerAccount(cloud, request);
  if (caller.empty()) return errorReply(401, "Account access token required");
  if (request.header("Content-Type") != "application/json") return errorReply(415, "Expected a JSON body");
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
  if (provider.empty() || !attributes.hasString("userId")) return errorReply(400, "Missing network user");
  // Only these two attributes are copied. An "accessToken" or "clientId" sent along is accepted
  // but does not reach the profile, which the client can read back.
  util::JSON social;
  social = std::map<std::string, util::JSON>();
  for (char const* key : {"name", "avatarUrl"})
    if (attributes.hasString(key)) social[key] = attributes.getString(key);
  linkNetwork(cloud, caller, provider, attributes.getString("userId"), social);
  return jsonReply(200, "{}");
}

// The provider comes from the route, not from the form. A form without a "gameCenterId", or with
// an empty one, still gets 200 but links nothing.
Reply upgrade(TestCloud& cloud, Request const& request, std::string const& provider) {
  std::string const caller = callerAccount(cloud, request);
  if (caller.empty()) return errorReply(401, "Account access token required");
  std::map<std::string, std::string> const form = decodeForm(request.body);
  auto const id = form.find("gameCenterId");
  if (id != form.end() && !id->second.empty()) {
    util::JSON social;
    social = std::map<std::string, util::JSON>();
    auto const alias = form.find("gameCenterAlias");
    // The alias is stored under "name", the key connect uses, so listFriends shows both kinds of
    // link in the same shape.
    if (alias != form.end()) social["name"] = alias->second;
    linkNetwork(cloud, caller, provider, id->second, social);
  }
  return jsonReply(200, "{}");
}

// The form is read to its end before anything is stored, so "networkProvider" may stand before or
// after the ids. If it is repeated, the last one counts for all ids.
Reply uploadFriends(TestCloud& cloud, Uploads& uploads, Request const& request) {
  std::string const caller = callerAccount(cloud, request);
  if (caller.empty()) return errorReply(401, "Account access token required");
  std::vector<std::string> ids;
  std::string provider;
  for (auto const& pair : formPairs(request.body)) {
    if (pair.first == "networkId") ids.push_back(pair.second);
    if (pair.first == "networkProvider") provider = pair.second;
  }
  if (provider.empty()) return errorReply(400, "Missing field networkProvider");
  std::lock_guard<std::mutex> lock(uploads.mutex);
  // This reference points into the shared map, so the lock must be held until the function
  // returns.
  auto& lists = uploads.byAccount[caller];
  for (auto& list : lists) {
    if (list.first == provider) {
      // Replacing in place keeps the provider's position: after uploads for facebook, gamecenter
      // and facebook again, facebook still comes first. An upload without ids leaves an empty
      // list, which clears the friends on that network.
      list.second = ids;
      return jsonReply(200, "{}");
    }
  }
  lists.emplace_back(provider, ids);
  return jsonReply(200, "{}");
}

// Resolves the uploaded ids at request time, so a friend who links a network after the upload
// appears in the next answer without a new upload.
Reply listFriends(TestCloud& cloud, Uploads& uploads, Request const& request) {
  std::string const caller = callerAccount(cloud, request);
  if (caller.empty()) return errorReply(401, "Account access token required");
  std::string only;
  for (auto const& pair : formPairs(request.query))
    if (pair.first == "networkProvider") only = pair.second;

  // The lists are copied so that the lock is not held during the calls to the session and identity
  // services below.
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  {
    std::lock_guard<std::mutex> lock(uploads.mutex);
    lists = uploads.byAccount[caller];
  }
  // The map sorts by account id, which would put "account-10" before "account-2", so the order of
  // first appearance is kept apart. If facebook ids a and b belong to account-3 and account-2, and
  // gamecenter id g to account-3 as well, the reply lists account-3 with two networks, then
  // account-2 with one.
  std::vector<std::string> order;  // friend accounts, first seen first
  std::map<std::string, std::vector<util::JSON>> networks;
  for (auto const& list : lists) {
    if (!only.empty() && list.first != only) continue;
    for (std::string const& id : list.second) {
      std::string const account = sessionService(cloud).linkedAccount(list.first, id);
      // Ids that no account has linked are left out without an error, and so is the caller's own
      // id.
      if (account.empty() || account == caller) continue;
      if (networks.find(account) == networks.end()) order.push_back(account);
      util::JSON entry;
      entry["networkId"] = id;
      entry["provider"] = list.first;
      entry["socialAttributes"] = attributesOf(cloud, account, list.first);
      networks[account].push_back(entry);
    }
  }
  std::vector<util::JSON> friends;
  for (std::string const& account : order) {
    AccountRecord record;
    // Links hold the internal account id, while the reply names friends by their public one, so
    // each needs this lookup.
    cloud.identity().account(account, record);
    util::JSON element;
    element["id"] = record.publicAccountId;
    element["socialNetworks"] = networks[account];
    friends.push_back(element);
  }
  util::JSON reply;
  reply["socialFriends"] = friends;
  return jsonReply(200, reply.toString(false));
}

}  // namespace

void installFriendsService(TestCloud& cloud) {
  // The upload and list handlers keep this reference, so both work on the same lists, and the
  // object must live as long as the routes.
  Uploads& uploads = cloud.extension<Uploads>();
  cloud.route("POST", "/identity/2.0/external/connect", [&cloud](Request const& r) { return connect(cloud, r); });
  for (char const* provider : kProviders) {
    // The handler captures this string by value because it runs long after the loop variable is
    // gone.
    std::string const name = provider;
    cloud.route("POST", "/identity/2.0/" + name + "/upgrade",
                [&cloud, name](Request const& r) { return upgrade(cloud, r, name); });
  }
  cloud.route("POST", "/identity/2.0/friends",
              [&cloud, &uploads](Request const& r) { return uploadFriends(cloud, uploads, r); });
  cloud.route("GET", "/identity/2.0/friends",
              [&cloud, &uploads](Request const& r) { return listFriends(cloud, uploads, r); });
}

}  // namespace testcloud
