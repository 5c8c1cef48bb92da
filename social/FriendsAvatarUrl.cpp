/*
 * Builds a user's picture address by placing the uid between a network's base URL and a fixed
 * ending; other networks give an empty string.
 */
#include "vnt/BuildSettings.h"
#include "vnt/Friends.h"

namespace vnt {

std::string Friends::avatarUrl(User::SocialNetwork network, std::string const& uid) {
  switch (network) {
    case User::SOCIAL_NETWORK_FACEBOOK:
      return std::string(VNT_FACEBOOK_GRAPH_URL) + uid + "/picture?type=normal";
    case User::SOCIAL_NETWORK_SINA_WEIBO:
      return std::string(VNT_SINA_WEIBO_PICTURE_URL) + uid + "/180/0/1";
    default:
      return std::string();
  }
}

}  // namespace vnt
