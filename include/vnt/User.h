#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace util {
class JSON;
}

namespace vnt {

class UserProfileRequest;
namespace friends {
class FriendsImpl;
class FriendsCacheImpl;
}  // namespace friends

// One player as other players see him: account id, own name, social identities
// and the avatar variants the cloud keeps for him. A plain value; concurrent
// readers are safe, writers need the caller's own exclusion.
class User {
 public:
  // Which source a lookup tries first; other values (kept valid by the fixed
  // underlying type) give empty results.
  enum Type : int { TYPE_GLOBAL = 0, TYPE_SOCIAL = 1 };

  // Values read from stored or received JSON are kept unchecked; lookups treat an
  // unlisted number like SOCIAL_NETWORK_UNKNOWN.
  enum SocialNetwork : int {
    SOCIAL_NETWORK_UNKNOWN = 0,
    SOCIAL_NETWORK_FACEBOOK = 1,
    SOCIAL_NETWORK_SINA_WEIBO = 2,
    SOCIAL_NETWORK_PLATFORM = 3,
    SOCIAL_NETWORK_KAKAO_TALK = 4
  };

  // One stored variant of the account's avatar image.
  struct AvatarAsset {
    std::string avatarID;   // shared by all variants of one avatar
    std::string avatarUrl;
    std::string hash;       // the server's hash text of the image file
    std::size_t size = 0;   // bytes
    int dimension = 0;      // edge length in pixels; the key a variant is chosen by
  };

  // The player's identity in one social network.
  struct SocialNetworkProfile {
    SocialNetwork socialNetwork = SOCIAL_NETWORK_UNKNOWN;
    std::string uid;
    std::string avatarUrl;  // may be empty
    std::string name;       // may be empty

    // The network's service name, a blank and the uid ("Facebook 7").
    std::string getDescription() const;
  };

  typedef std::function<void(std::string const& path)> AvatarSuccess;
  typedef std::function<void(int code, std::string const& message)> AvatarError;

  User() = default;

  std::string getAccountId() const;
  std::vector<SocialNetworkProfile> getSocialNetworkProfiles() const;

  // TYPE_GLOBAL: the own name, else the first non-empty social name; TYPE_SOCIAL the
  // other way round; any other value gives "".
  std::string getName(Type type) const;

  // TYPE_GLOBAL: the first avatar variant (in list order) at least `size` pixels
  // wide, else the social picture; TYPE_SOCIAL the other way round. The social
  // picture is the first non-Facebook profile's picture URL, else the Facebook
  // picture of the last Facebook profile. "" when nothing fits.
  std::string getAvatarUrl(Type type, int size = 0) const;

  void setGlobalAvatarAssets(std::vector<AvatarAsset> const& assets);
  std::vector<AvatarAsset> getGlobalAvatarAssets() const;

  // One line for logs: "id: <account id>" and each social profile.
  std::string getDescription() const;

  // Downloads the image at `url` into the shared avatar cache. Exactly one of the
  // two functions runs later, on the host's thread inside vnt::Application::update:
  // success with the local file path, or error with -1 and "Could not fetch avatar".
  // Host's thread only.
  static void getAvatarImage(std::string const& url, AvatarSuccess const& success, AvatarError const& error);
  // getAvatarImage(getAvatarUrl(type, size), success, error).
  void getAvatar(Type type, int size, AvatarSuccess const& success, AvatarError const& error) const;

  // Serves every user's avatar downloads; has no identity, so it never searches.
  static UserProfileRequest sm_userProfileRequest;

 private:
  // The readers that build users fill the fields directly.
  friend class JsonUserProfileParser;
  friend class JsonFriendListParser;
  friend class friends::FriendsImpl;
  friend class friends::FriendsCacheImpl;
  friend User jsonToCirrantUser(util::JSON const& json);
  friend util::JSON cirrantUserToJSON(User const& user);

  std::string m_accountId;
  std::string m_name;
  std::vector<SocialNetworkProfile> m_socialNetworkProfiles;
  std::vector<AvatarAsset> m_globalAvatarAssets;
};

}  // namespace vnt
