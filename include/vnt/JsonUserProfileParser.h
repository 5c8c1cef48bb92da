#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "util/JSON.h"
#include "vnt/User.h"
#include "vnt/UserProfile.h"

namespace vnt {

// Reads the identity service's profile JSON and profile-search replies, and writes
// the body of a profile update. Stateless.
class JsonUserProfileParser {
 public:
  JsonUserProfileParser();
  ~JsonUserProfileParser();

  // Text that is not JSON throws util::JSON::ParseError; empty text gives an
  // empty profile.
  UserProfile parse(std::string const& text) const;
  // Never throws: absent or mistyped members give empty fields.
  UserProfile parse(util::JSON const& json) const;
  // One user per line (account id: the public account id). A line that cannot
  // be read is logged and skipped; the others still count.
  std::vector<User> parseMultipleProfiles(std::string const& text) const;
  // The update body: "personal" (the parameters but "email" and "isConfirmed",
  // or null) and, when a phone number is set, "phoneNumber".
  util::JSON create(UserProfile const& profile) const;
};

}  // namespace vnt
