/*
 * Builds and sends the identity service requests that tie a social network login to an account and
 * exchange friend lists with it. The user records supply a network name and name/value pairs, and
 * FriendsBaseImpl turns those into a JSON or form body. FriendsBase at the end forwards to it.
 */
#include "vnt/FriendsBase.h"

#include "identity/FriendsBaseImpl.h"
#include "identity/JsonFriendListParser.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/IdentityUtils.h"
#include "vnt/SocialNetworkUser.h"

namespace vnt {

// --- records

SocialNetworkUser::Parameters FacebookUser::getRequestParameters() const {
  return Parameters{{"facebookAccessToken", m_accessToken}};
}

std::string FacebookUser::getNetworkName() const { return "facebook"; }

SocialNetworkUser::Parameters SinaWeiboUser::getRequestParameters() const {
  return Parameters{{"sinaweiboAccessToken", m_accessToken}};
}

std::string SinaWeiboUser::getNetworkName() const { return "sinaweibo"; }

SocialNetworkUser::Parameters GamecenterUser::getRequestParameters() const {
  return Parameters{{"gameCenterId", m_playerId}, {"gameCenterAlias", m_playerAlias}};
}

std::string GamecenterUser::getNetworkName() const { return "gamecenter"; }

SocialNetworkUser::Parameters SocialNetworkConnectUser::getRequestParameters() const {
  Parameters parameters;
  // Leaves out empty values, so a response with just a token and a user id yields two pairs,
  // accessToken and userId, and no blank attributes.
  auto add = [&parameters](char const* name, std::string const& value) {
    if (!value.empty()) parameters.emplace_back(name, value);
  };
  add("accessToken", m_response.accessToken);
  add("clientId", m_response.appId);
  add("userId", m_response.user.userId);
  add("name", m_response.user.name);
  add("avatarUrl", m_response.user.profileImageURL);
  return parameters;
}

std::string SocialNetworkConnectUser::getNetworkName() const { return socialNetworkToProvider(m_network); }

// --- requests

ServiceRequest FriendsBaseImpl::makeConnectRequest(SocialNetworkUser const& user) const {
  util::JSON attributes;
  // Assigning an empty map makes this a JSON object before the loop, so a user without parameters
  // still sends externalAttributes as an object.
  attributes = std::map<std::string, util::JSON>();
  for (auto const& pair : user.getRequestParameters()) attributes[pair.first] = pair.second;
  util::JSON body;
  body["provider"] = user.getNetworkName();
  body["externalAttributes"] = attributes;
  IdentityRequest request("external/connect");
  request << JsonBody(body);
  return request;
}

// Shared by the sending calls. The response is not handed back, so callers learn nothing from its
// body.
void FriendsBaseImpl::post(ServiceRequest const& request) const {
  HttpCloudClient client;
  client.post(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
}

void FriendsBaseImpl::registerAccount(SocialNetworkUser const& user) const {
  // The concrete type picks the endpoint: a SocialNetworkConnectUser goes to external/connect as
  // JSON, the others to a path made from their name. A FacebookUser, for instance, posts
  // facebookAccessToken as a form to "facebook/upgrade".
  if (dynamic_cast<SocialNetworkConnectUser const*>(&user)) {
    post(makeConnectRequest(user));
    return;
  }
  FormData form;
  for (auto const& pair : user.getRequestParameters()) form.append(pair.first, pair.second);
  IdentityRequest request(user.getNetworkName() + "/upgrade");
  request << FormDataBody(form);
  post(request);
}

void FriendsBaseImpl::sendFriends(SocialNetworkUser const& user, std::vector<std::string> const& ids) const {
  // Registration comes first and happens even for an empty id list, in which case it is the one
  // request sent.
  registerAccount(user);
  if (ids.empty()) return;
  FormData form;
  // The field name repeats for each id: "1" and "2" become networkId=1 and networkId=2, followed
  // by a single networkProvider.
  for (std::string const& id : ids) form.append("networkId", id);
  form.append("networkProvider", user.getNetworkName());
  IdentityRequest request("friends");
  request << FormDataBody(form);
  post(request);
}

std::map<std::string, std::string> FriendsBaseImpl::getFriends(SocialNetworkUser const& user,
                                                                std::string const& clientId) const {
  IdentityRequest request("friends");
  request << std::make_pair(std::string("networkProvider"), user.getNetworkName())
          << std::make_pair(std::string("clientId"), clientId);
  // Unlike sendFriends, this does not register the user first; it just reads the list and parses
  // the body into a map.
  HttpCloudClient client;
  net::HttpResponse const response = client.get(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
  return JsonFriendListParser().parse(response.body);
}

// --- facade

FriendsBase::FriendsBase(IdentityLevel2* identity) : m_impl(new FriendsBaseImpl(identity)) {}

// The Impl is owned here, the identity is not: it has to stay alive for as long as requests are
// made.
FriendsBase::~FriendsBase() { delete m_impl; }

void FriendsBase::registerAccount(SocialNetworkUser const& user) const { m_impl->registerAccount(user); }

void FriendsBase::sendFriends(SocialNetworkUser const& user, std::vector<std::string> const& ids) const {
  m_impl->sendFriends(user, ids);
}

std::map<std::string, std::string> FriendsBase::getFriends(SocialNetworkUser const& user,
                                                           std::string const& clientId) const {
  return m_impl->getFriends(user, clientId);
}

}  // namespace vnt
