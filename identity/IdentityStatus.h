#pragma once

#include <string>

#include "vnt/Identity.h"

namespace vnt {

class UserProfile;

namespace identity {

// USER_NOT_AVAILABLE without a shared account id; USER_REGISTERED with an e-mail
// address or a logged-in social network uid; USER_GUEST otherwise.
Identity::Status statusOf(UserProfile const& profile);

// A guest who registered into the same account (same shared id, guest before,
// registered after) gets a new persistent account UUID on this device.
void applyAccountUuidRule(std::string const& sharedIdBefore, Identity::Status statusBefore,
                          UserProfile const& profileAfter);

}  // namespace identity
}  // namespace vnt
