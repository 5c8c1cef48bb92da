#include "vnt/User.h"

#include "lang/String.h"
#include "vnt/BuildSettings.h"
#include "vnt/IdentityUtils.h"

namespace vnt {

namespace {

// The graph picture of a Facebook uid, square at `size` pixels (0 for none).
std::string facebookPictureUrl(std::string const& uid, int size) {
  std::string const n = lang::string::to_string(size > 0 ? size : 0);
  return std::string(VNT_FACEBOOK_GRAPH_URL) + uid + "/picture?height=" + n + "&type=normal&width=" + n;
}

}  // namespace

std::string User::SocialNetworkProfile::getDescription() const {
  return socialNetworkToSocialServiceName(socialNetwork) + " " + uid;
}

std::string User::getAccountId() const { return m_accountId; }

std::vector<User::SocialNetworkProfile> User::getSocialNetworkProfiles() const { return m_socialNetworkProfiles; }

std::string User::getName(Type type) const {
  std::string social;
  for (SocialNetworkProfile const& p : m_socialNetworkProfiles) {
    if (!p.name.empty()) {
      social = p.name;
      break;
    }
  }
  switch (type) {
    case TYPE_GLOBAL: return m_name.empty() ? social : m_name;
    case TYPE_SOCIAL: return social.empty() ? m_name : social;
    default: return std::string();
  }
}

std::string User::getAvatarUrl(Type type, int size) const {
  // The list is taken as it comes: the first variant large enough wins, not the
  // closest one.
  std::string download;
  for (AvatarAsset const& a : m_globalAvatarAssets) {
    if (a.dimension >= size) {
      download = a.avatarUrl;
      break;
    }
  }
  // A non-Facebook picture wins wherever it stands; Facebook pictures are built
  // from the uid, the last one standing.
  std::string social;
  for (SocialNetworkProfile const& p : m_socialNetworkProfiles) {
    if (p.socialNetwork == SOCIAL_NETWORK_FACEBOOK) {
      social = facebookPictureUrl(p.uid, size);
    } else if (!p.avatarUrl.empty()) {
      social = p.avatarUrl;
      break;
    }
  }
  switch (type) {
    case TYPE_GLOBAL: return download.empty() ? social : download;
    case TYPE_SOCIAL: return social.empty() ? download : social;
    default: return std::string();
  }
}

void User::setGlobalAvatarAssets(std::vector<AvatarAsset> const& assets) { m_globalAvatarAssets = assets; }

std::vector<User::AvatarAsset> User::getGlobalAvatarAssets() const { return m_globalAvatarAssets; }

std::string User::getDescription() const {
  std::string text = "id: " + m_accountId;
  for (SocialNetworkProfile const& p : m_socialNetworkProfiles)
    text += ", social profile: " + p.getDescription() + ", name: " + p.name + ", avatarUrl: " + p.avatarUrl;
  return text;
}

}  // namespace vnt
