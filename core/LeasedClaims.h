#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <string>

#include "vnt/BuildSettings.h"

namespace vnt {

// Claims that a send puts on records of a file every process on the data folder
// shares, so that no other send takes them meanwhile: a claim names its process
// ("<process id>/...") and holds until a time of the wall clock (milliseconds
// since the epoch) kept beside it. A claim lapses at that time, at once when its
// process has ended, and when it lies further ahead than any lease (it was made
// under a clock set back since).
namespace claims {

// Added to the request timeout for the whole of one exchange.
int const EXCHANGE_MARGIN_MS = VNT_CLAIM_EXCHANGE_MARGIN_MS;

// Milliseconds since the epoch: the clock of claims.
int64_t wallClockMs();

// The bound of one exchange with the service: the request timeout (or its
// default when none is set) and EXCHANGE_MARGIN_MS.
int exchangeTimeLimitMs();

// A new claim: "<this process's id>/<a new UUID>".
std::string newClaim();

// Whether `claim`, holding until `until`, still keeps others away at `now`:
// false for no claim, one that lapsed, one further ahead than `longestLeaseMs`
// and one whose process has ended.
bool claimHeld(std::string const& claim, int64_t until, int64_t now, int64_t longestLeaseMs);

}  // namespace claims
}  // namespace vnt
