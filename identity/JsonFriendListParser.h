#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>
#include <vector>

#include "vnt/User.h"

namespace vnt {

// Reads the identity service's friend list ({"socialFriends": [{"id", "socialNetworks":
// [{"networkId", "provider", "socialAttributes": {"avatarUrl", "name"}}]}]}). A reply
// that is not such a list, or any malformed part the reading meets, gives an empty
// result and one warning record; nothing is thrown. Stateless: any thread.
class JsonFriendListParser {
 public:
  JsonFriendListParser() = default;

  // Social network id -> account id, over every friend. Entries without a string
  // "networkId" fail the whole reply; a later equal id replaces an earlier one.
  std::map<std::string, std::string> parse(std::string const& text) const;

  // One user per friend in the reply's order, with the account id and the social
  // profiles (entries without a string "networkId" and "provider" are skipped; a
  // missing picture URL follows Friends::avatarUrl). Names and avatar assets stay
  // empty.
  static std::vector<User> parseUsers(std::string const& text);
};

}  // namespace vnt
