#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {

// The account UUID of this installation, kept in the registry under
// "id"."accountUUID": seeded with the installation id on first use, replaced by
// generateNewAccountUUID when a new account is in use. Safe from any thread.
std::string getAccountUUID();
void generateNewAccountUUID();

}  // namespace vnt
