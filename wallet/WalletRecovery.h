#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

namespace vnt {

// The voucher recovery record in the registry, one per installation:
// "com.velko.wallet"."recovery" = {"consume": [voucher ids], "version": 1}.
// A record of another version or shape reads as empty; elements of "consume"
// that are not non-empty strings are left out, and the next write drops them.
// Each operation runs under one registry accessor, so concurrent saves and
// removals lose no id. Any thread.
namespace walletrecovery {

std::vector<std::string> pendingIds();
// Writes only when the id is not pending yet; throws std::runtime_error when the
// record with the id could not be stored (a full disk, the file's lock not had).
void save(std::string const& voucherId);
// Writes only when the id was pending; removes its first occurrence.
void remove(std::string const& voucherId);

}  // namespace walletrecovery
}  // namespace vnt
