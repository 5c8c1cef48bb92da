/*
 * Stores a player's profile behind a pointer to Impl: account ids, string parameters by key,
 * social networks and avatars. The main constructor copies its arguments in and makes sure that
 * the logged-in network is among the connected ones; copying goes through that constructor too,
 * and assignment through copying. Each UserProfile owns its Impl alone, so a change to one object
 * does not show in its copies.
 */
#include "vnt/UserProfile.h"

#include <utility>

namespace vnt {

namespace {

// The default avatar, relative to the host application's resources.
char const* const DEFAULT_AVATAR_FILE_PATH = "cirrantdata/common/avatar/";
char const* const DEFAULT_AVATAR_FILE_NAME = "default_avatar.png";

}  // namespace

// Keys for getParameter() and setParameter(). They are objects built at load time, so static
// initialisers of other files must not rely on them.
std::string const UserProfile::PROFILE_FIRST_NAME = "firstName";
std::string const UserProfile::PROFILE_LAST_NAME = "lastName";
std::string const UserProfile::PROFILE_BIRTHDAY = "birthday";

class UserProfile::Impl {
 public:
  std::string m_accountId;
  std::string m_sharedAccountId;
  std::map<std::string, std::string> m_parameters;
  std::map<std::string, std::string> m_phoneNumberParameters;
  std::map<std::string, std::string> m_facebookParameters;
  // Files or URLs by dimension. getAvatar() needs the ascending key order of the map. No
  // constructor argument fills this field, so the copy constructor has to carry it over itself.
  std::map<int, std::string> m_avatars;
  // Kept apart from m_avatars: getAvatar() does not look here.
  std::vector<User::AvatarAsset> m_avatarAssetsParameters;
  User::SocialNetworkProfile m_loggedInSocialNetwork;
  // Holds the logged-in network too, once the main constructor has run with a known network and a
  // uid.
  std::vector<User::SocialNetworkProfile> m_connectedSocialNetworks;
};

UserProfile::UserProfile() : m_impl(new Impl) {}

UserProfile::UserProfile(std::string const& accountId, std::string const& sharedAccountId,
                         std::map<std::string, std::string> const& parameters,
                         std::map<std::string, std::string> const& phoneNumberParameters,
                         std::map<std::string, std::string> const& facebookParameters,
                         std::vector<User::SocialNetworkProfile> const& connectedSocialNetworks,
                         std::vector<User::AvatarAsset> const& avatarAssetsParameters,
                         User::SocialNetworkProfile const& loggedInSocialNetwork)
    : m_impl(new Impl) {
  m_impl->m_accountId = accountId;
  m_impl->m_sharedAccountId = sharedAccountId;
  m_impl->m_parameters = parameters;
  m_impl->m_phoneNumberParameters = phoneNumberParameters;
  m_impl->m_facebookParameters = facebookParameters;
  m_impl->m_connectedSocialNetworks = connectedSocialNetworks;
  m_impl->m_avatarAssetsParameters = avatarAssetsParameters;
  m_impl->m_loggedInSocialNetwork = loggedInSocialNetwork;

  // Refers to the separate field, not to an element of the vector, so the push_back below cannot
  // invalidate it.
  User::SocialNetworkProfile const& in = m_impl->m_loggedInSocialNetwork;
  // Without a known network and a uid there is no account to list.
  if (in.socialNetwork == User::SOCIAL_NETWORK_UNKNOWN || in.uid.empty()) return;
  // Network and uid alone decide a match. A login with uid "42" adds nothing if the same network
  // is listed with "42", even under another name, but is appended if only "43" is there. A copied
  // profile therefore gains no second entry.
  for (User::SocialNetworkProfile const& p : m_impl->m_connectedSocialNetworks)
    if (p.socialNetwork == in.socialNetwork && p.uid == in.uid) return;
  m_impl->m_connectedSocialNetworks.push_back(in);
}

UserProfile::UserProfile(UserProfile const& other)
    : UserProfile(other.getAccountId(), other.getSharedAccountId(), other.getParameters(),
                  other.getPhoneNumberParameters(), other.getFacebookParameters(),
                  other.getConnectedSocialNetworks(), other.getAvatarAssetsParameters(),
                  other.getLoggedInSocialNetwork()) {
  // A copy is whole: games that copy the identity's profile still find its
  // downloaded avatar files.
  m_impl->m_avatars = other.m_impl->m_avatars;
}

// The parameter is already a full copy, so a failed copy leaves this object untouched and
// self-assignment works. After the swap the old Impl is deleted along with the parameter.
UserProfile& UserProfile::operator=(UserProfile other) {
  std::swap(m_impl, other.m_impl);
  return *this;
}

UserProfile::~UserProfile() { delete m_impl; }

// The getters that return references point into Impl: the references end when the profile is
// assigned to or destroyed.
std::string const& UserProfile::getAccountId() const { return m_impl->m_accountId; }
std::string const& UserProfile::getSharedAccountId() const { return m_impl->m_sharedAccountId; }
std::map<std::string, std::string> const& UserProfile::getParameters() const { return m_impl->m_parameters; }
std::map<std::string, std::string> const& UserProfile::getPhoneNumberParameters() const {
  return m_impl->m_phoneNumberParameters;
}
std::map<std::string, std::string> const& UserProfile::getFacebookParameters() const {
  return m_impl->m_facebookParameters;
}
std::vector<User::SocialNetworkProfile> UserProfile::getConnectedSocialNetworks() const {
  return m_impl->m_connectedSocialNetworks;
}
std::vector<User::AvatarAsset> UserProfile::getAvatarAssetsParameters() const {
  return m_impl->m_avatarAssetsParameters;
}
User::SocialNetworkProfile UserProfile::getLoggedInSocialNetwork() const { return m_impl->m_loggedInSocialNetwork; }

std::string UserProfile::getParameter(std::string const& key) const {
  // Uses find() because operator[] would insert the key and is not available on a const map. A
  // missing key and an empty value look the same to the caller.
  auto it = m_impl->m_parameters.find(key);
  return it == m_impl->m_parameters.end() ? std::string() : it->second;
}

std::string UserProfile::getNickname() const { return getParameter("nickName"); }
std::string UserProfile::getEmailAddress() const { return getParameter("email"); }

void UserProfile::setParameter(std::string const& key, std::string const& value) {
  m_impl->m_parameters[key] = value;
}

void UserProfile::setPhoneNumberParameter(std::string const& key, std::string const& value) {
  m_impl->m_phoneNumberParameters[key] = value;
}

// A second call for the same dimension replaces the first entry.
void UserProfile::setAvatarAssets(int dimension, std::string const& fileOrUrl) {
  m_impl->m_avatars[dimension] = fileOrUrl;
}

std::string UserProfile::getAvatar(int dimension) const {
  // The smallest stored dimension that is not below the requested one wins: with 64 and 256
  // stored, 100 gives the entry for 256, while 300 gives the default file.
  auto it = m_impl->m_avatars.lower_bound(dimension);
  if (it != m_impl->m_avatars.end()) return it->second;
  return std::string(DEFAULT_AVATAR_FILE_PATH) + DEFAULT_AVATAR_FILE_NAME;
}

}  // namespace vnt
