/*
 * Reads user profiles from JSON, either one document into a UserProfile or many newline-separated
 * documents into Users, and builds the JSON body that carries a profile's parameters back. Both
 * readers share the helpers for avatar assets and social networks, but differ on failure: the
 * single reader lets exceptions out, while the reader of many logs them and goes on with the next
 * line. Members that are absent or of another type are mostly passed over, so a sparse document
 * still gives a result.
 */
#include "vnt/JsonUserProfileParser.h"

#include <map>

#include "lang/Exception.h"
#include "lang/Log.h"
#include "vnt/Friends.h"
#include "vnt/IdentityUtils.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

std::string const ACCOUNTID_PROPERTY = "accountId";
std::string const SHAREDACCOUNTID_PROPERTY = "publicAccountId";
std::string const EMAIL_PROPERTY = "email";
std::string const ISCONFIRMED_PROPERTY = "isConfirmed";
std::string const MIVO_PROPERTY = "mivo";
std::string const PERSONAL_PROPERTY = "personal";
std::string const AVATAR_ID_PROPERTY = "avatarId";
std::string const AVATAR_IMAGE_ASSETS_PROPERTY = "imageAssets";
std::string const PHONENUMBER_PROPERTY = "phoneNumber";
std::string const FACEBOOK_PROPERTY = "facebook";
std::string const SOCIAL_NETWORKS_PROPERTY = "socialNetworks";
std::string const NICKNAME_PROPERTY = "nickName";
std::string const LOGGED_IN_SOCIAL_NETWORK_PROPERTY = "externalNetworks";

char const* const TAG = "JsonUserProfileParser";

// Members of the object under `key` as texts: booleans "true"/"false", strings as
// they are, anything else "". Later values replace earlier ones.
void insertParamsFromObject(util::JSON const& json, std::string const& key, std::map<std::string, std::string>& out) {
  // Without such an object `out` stays untouched, which lets parse() merge several objects into
  // one map.
  if (!json.hasObject(key)) return;
  for (auto const& member : json.getObject(key)) {
    util::JSON const& value = member.second;
    if (value.isBool())
      out[member.first] = Utils::boolean_to_string(value.getBool());
    else if (value.isString())
      out[member.first] = value.getString();
    else
      out[member.first] = std::string();
  }
}

// The variants under "personal"."imageAssets". One working asset serves all
// elements, so a member missing from an element keeps the previous element's value.
std::vector<User::AvatarAsset> parseAvatarAssetsParameters(util::JSON const& json) {
  std::vector<User::AvatarAsset> assets;
  if (!json.hasObject(PERSONAL_PROPERTY)) return assets;
  util::JSON const& personal = json.get(PERSONAL_PROPERTY);
  // Read once, since the id belongs to "personal" and is given to every variant.
  std::string const id = personal.hasString(AVATAR_ID_PROPERTY) ? personal.getString(AVATAR_ID_PROPERTY) : "";
  if (!personal.hasArray(AVATAR_IMAGE_ASSETS_PROPERTY)) return assets;
  // For example, {url "a", hash "h", dimension 32} followed by {dimension 64} gives a second asset
  // with url "a", hash "h" and dimension 64.
  User::AvatarAsset asset;
  for (util::JSON const& element : personal.getArray(AVATAR_IMAGE_ASSETS_PROPERTY)) {
    asset.avatarID = id;
    // Taken only as a pair, so an asset never joins the url of one element with the hash of
    // another.
    if (element.hasString("url") && element.hasString("hash")) {
      asset.avatarUrl = element.getString("url");
      asset.hash = element.getString("hash");
    }
    if (element.hasNumber("dimension")) asset.dimension = element.getInt("dimension");
    if (element.hasNumber("size")) asset.size = static_cast<std::size_t>(element.getInt64("size"));
    assets.push_back(asset);
  }
  return assets;
}

std::vector<User::SocialNetworkProfile> parseCirrantSocialNetworkProfiles(std::vector<util::JSON> const& networks) {
  std::vector<User::SocialNetworkProfile> profiles;
  for (util::JSON const& element : networks) {
    // An entry needs both texts or it is dropped. One with a provider missing from the table is
    // kept, as SOCIAL_NETWORK_UNKNOWN.
    if (!element.hasString("provider") || !element.hasString("id")) continue;
    User::SocialNetworkProfile profile;
    profile.socialNetwork = providerToSocialNetwork(element.getString("provider"));
    profile.uid = element.getString("id");
    if (element.hasObject("socialAttributes")) {
      util::JSON const& attributes = element.get("socialAttributes");
      if (attributes.hasString("avatarUrl")) profile.avatarUrl = attributes.getString("avatarUrl");
      if (attributes.hasString("name")) profile.name = attributes.getString("name");
    }
    // Comes after the attributes so that a url from the reply wins; an absent url and an empty one
    // both get the derived address.
    if (profile.avatarUrl.empty()) profile.avatarUrl = Friends::avatarUrl(profile.socialNetwork, profile.uid);
    profiles.push_back(profile);
  }
  return profiles;
}

}  // namespace

JsonUserProfileParser::JsonUserProfileParser() {}

JsonUserProfileParser::~JsonUserProfileParser() {}

UserProfile JsonUserProfileParser::parse(std::string const& text) const {
  util::JSON json;
  // A text that does not parse throws from here to the caller.
  json.parse(text);
  return parse(json);
}

UserProfile JsonUserProfileParser::parse(util::JSON const& json) const {
  std::string accountId;
  std::string sharedAccountId;
  if (json.hasString(ACCOUNTID_PROPERTY)) accountId = json.getString(ACCOUNTID_PROPERTY);
  if (json.hasString(SHAREDACCOUNTID_PROPERTY)) sharedAccountId = json.getString(SHAREDACCOUNTID_PROPERTY);

  // "personal" after "mivo": its values win on equal keys.
  std::map<std::string, std::string> parameters;
  // Kept apart from `parameters` so that equal keys in the phone and facebook objects cannot
  // overwrite personal values.
  std::map<std::string, std::string> phoneNumberParameters;
  std::map<std::string, std::string> facebookParameters;
  insertParamsFromObject(json, MIVO_PROPERTY, parameters);
  insertParamsFromObject(json, PERSONAL_PROPERTY, parameters);
  insertParamsFromObject(json, PHONENUMBER_PROPERTY, phoneNumberParameters);
  insertParamsFromObject(json, FACEBOOK_PROPERTY, facebookParameters);

  std::vector<User::AvatarAsset> assets = parseAvatarAssetsParameters(json);

  std::vector<User::SocialNetworkProfile> connected;
  if (json.hasArray(SOCIAL_NETWORKS_PROPERTY))
    connected = parseCirrantSocialNetworkProfiles(json.getArray(SOCIAL_NETWORKS_PROPERTY));

  User::SocialNetworkProfile loggedIn;
  // Only the first entry counts as the login network. The test for empty must come before front(),
  // which is undefined on an empty array.
  if (json.hasArray(LOGGED_IN_SOCIAL_NETWORK_PROPERTY) && !json.getArray(LOGGED_IN_SOCIAL_NETWORK_PROPERTY).empty()) {
    util::JSON const& first = json.getArray(LOGGED_IN_SOCIAL_NETWORK_PROPERTY).front();
    if (first.hasString("provider")) loggedIn.socialNetwork = providerToSocialNetwork(first.getString("provider"));
    if (first.hasString("id")) loggedIn.uid = first.getString("id");
  }
  // Only the provider and id are read from the login entry; its name and avatar come from the
  // connected profile with the same network and uid. Without a match both stay as constructed.
  for (User::SocialNetworkProfile const& p : connected) {
    if (p.socialNetwork == loggedIn.socialNetwork && p.uid == loggedIn.uid) {
      loggedIn.name = p.name;
      loggedIn.avatarUrl = p.avatarUrl;
      break;
    }
  }

  return UserProfile(accountId, sharedAccountId, parameters, phoneNumberParameters, facebookParameters, connected,
                     assets, loggedIn);
}

std::vector<User> JsonUserProfileParser::parseMultipleProfiles(std::string const& text) const {
  std::vector<User> users;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    // The last line needs no newline: in "a\nb" the second search finds nothing, so the line ends
    // at 3 and start becomes 4, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string const line = text.substr(start, end - start);
    // Moved on before the try, so a line that throws is not read again.
    start = end + 1;
    try {
      util::JSON json;
      json.parse(line);
      User user;
      // The public id fills m_accountId here; parse() keeps the two ids apart.
      if (json.hasString(SHAREDACCOUNTID_PROPERTY)) user.m_accountId = json.getString(SHAREDACCOUNTID_PROPERTY);
      // Taken for writing: a null line becomes an object here, and anything that
      // is neither raises BadType, which skips the line.
      util::JSON& personal = json[PERSONAL_PROPERTY];
      if (personal.hasString(NICKNAME_PROPERTY)) user.m_name = personal.getString(NICKNAME_PROPERTY);
      user.setGlobalAvatarAssets(parseAvatarAssetsParameters(json));
      if (json.hasArray(SOCIAL_NETWORKS_PROPERTY))
        user.m_socialNetworkProfiles = parseCirrantSocialNetworkProfiles(json.getArray(SOCIAL_NETWORKS_PROPERTY));
      // Added last, so a line that throws leaves no half-filled user. The result can therefore be
      // shorter than the input, and positions in it do not match line numbers.
      users.push_back(user);
    } catch (lang::Exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Exception while parsing JSON: %s - error: %s", text.c_str(), e.what());
    }
  }
  return users;
}

util::JSON JsonUserProfileParser::create(UserProfile const& profile) const {
  util::JSON body;
  util::JSON personal;
  for (auto const& p : profile.getParameters()) {
    // These two are held back from the body, though parse() may have put them in the same map; all
    // other parameters are sent.
    if (p.first == EMAIL_PROPERTY || p.first == ISCONFIRMED_PROPERTY) continue;
    personal[p.first] = p.second;
  }
  body[PERSONAL_PROPERTY] = personal;  // null when nothing is left

  std::map<std::string, std::string> const& phone = profile.getPhoneNumberParameters();
  auto number = phone.find(PHONENUMBER_PROPERTY);
  // The phone object is sent only when it holds a non-empty number, and then with all its entries;
  // other phone entries alone are not sent.
  if (number != phone.end() && !number->second.empty()) {
    util::JSON phoneJson;
    for (auto const& p : phone) phoneJson[p.first] = p.second;
    body[PHONENUMBER_PROPERTY] = phoneJson;
  }
  return body;
}

}  // namespace vnt
