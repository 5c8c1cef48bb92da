#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

namespace vnt {

// The voucher recovery record in the registry, one per installation:
// "com.velko.wallet"."recovery" = {"consume": [voucher ids], "version": 1,
// "details": {"<voucher id>": {"product": "<product id>", "account": "<account id>"}}}.
// "consume" alone tells which ids are pending, so a reader that knows no
// "details" (an earlier version) reads the same ids, and an id such a reader
// saved reads with an empty product and account. A record of another version or
// shape reads as empty; elements of "consume" that are not non-empty strings are
// left out, and the next write drops them, and the details of ids no longer
// pending. Each operation runs under one registry accessor, so concurrent saves
// and removals lose no id. Any thread.
namespace walletrecovery {

// One pending consume: what its report to the game needs.
struct Pending {
  std::string voucherId;
  std::string productId;  // empty when not recorded
  std::string account;    // the account that asked; empty when not recorded
};

std::vector<std::string> pendingIds();
std::vector<Pending> pending();
// Writes only when the id is not pending yet; throws std::runtime_error when the
// record with the id could not be stored (a full disk, the file's lock not had).
void save(std::string const& voucherId);
// The same, with what the report of the consume needs.
void save(Pending const& entry);
// Writes only when the id was pending; removes its first occurrence.
void remove(std::string const& voucherId);

}  // namespace walletrecovery
}  // namespace vnt
