/*
 * Makes claims and judges whether they still hold; the maker's process id opens the claim text, so
 * no separate field is needed for it.
 */
#include "core/LeasedClaims.h"

#include <chrono>
#include <cstdlib>

#include "lang/System.h"
#include "pf/UUID.h"
#include "vnt/Cloud.h"

namespace vnt {
namespace claims {

int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int exchangeTimeLimitMs() {
  return Cloud::requestTimeoutOrDefault() + EXCHANGE_MARGIN_MS;
}

std::string newClaim() { return std::to_string(lang::System::processId()) + "/" + pf::UUID().generateUUID(); }

bool claimHeld(std::string const& claim, int64_t until, int64_t now, int64_t longestLeaseMs) {
  // strtol stops at the slash: "4321/ab" asks about process 4321. With a longest lease of 60000, a
  // claim ending 90000 ahead does not hold.
  return !claim.empty() && until > now && until - now <= longestLeaseMs &&
         lang::System::processRunning(std::strtol(claim.c_str(), nullptr, 10));
}

}  // namespace claims
}  // namespace vnt
