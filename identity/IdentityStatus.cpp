/*
 * Derives a player's status from the profile alone and, by comparing it with the status and shared
 * id from before, decides whether the device needs a new account UUID.
 */
#include "identity/IdentityStatus.h"

#include "vnt/AccountUUID.h"
#include "vnt/UserProfile.h"

namespace vnt {
namespace identity {

Identity::Status statusOf(UserProfile const& profile) {
  // This test comes first: a profile with an e-mail address but no shared id is still not
  // available.
  if (profile.getSharedAccountId().empty()) return Identity::USER_NOT_AVAILABLE;
  if (!profile.getParameter("email").empty()) return Identity::USER_REGISTERED;
  if (!profile.getLoggedInSocialNetwork().uid.empty()) return Identity::USER_REGISTERED;
  return Identity::USER_GUEST;
}

void applyAccountUuidRule(std::string const& sharedIdBefore, Identity::Status statusBefore,
                          UserProfile const& profileAfter) {
  if (profileAfter.getSharedAccountId() == sharedIdBefore && statusBefore == Identity::USER_GUEST &&
      statusOf(profileAfter) == Identity::USER_REGISTERED)
    generateNewAccountUUID();
}

}  // namespace identity
}  // namespace vnt
