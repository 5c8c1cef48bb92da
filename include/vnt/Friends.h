#pragma once

#include <string>

#include "vnt/User.h"

namespace vnt {

// The friends service of the signed-in account.
class Friends {
 public:
  // The picture URL of a social user: the Facebook graph picture or the Sina Weibo
  // picture-server address of `uid` (inserted unchanged), "" for other networks.
  static std::string avatarUrl(User::SocialNetwork network, std::string const& uid);
};

}  // namespace vnt
