#pragma once

// The codes service of the test cloud, under "/codes/1.0/" (account token):
//   GET  "verify?code=C": {"result": the code's result, "productId": its product}.
//   POST "redeem" (form "code"): {"result"}; for an "OK" code also
//        {"voucher": {"id"}}, the voucher (consumable, of the code's product)
//        landing in the caller's wallet (WalletService.h).
// A code the test did not set answers "CODE_NOT_FOUND". Any result string can be
// set on a code, so every outcome is there on demand. Faults: the cloud's inject.

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testcloud {

class TestCloud;

struct CodesState {
  struct Code {
    std::string productId;
    std::string result;
  };

  void setCode(std::string const& code, std::string const& productId, std::string const& result = "OK") {
    std::lock_guard<std::mutex> lock(mutex);
    codes[code] = Code{productId, result};
  }
  // Codes redeemed with "OK", in order.
  std::vector<std::string> redeemedCodes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return redeemed;
  }

  mutable std::mutex mutex;
  std::map<std::string, Code> codes;  // guarded by mutex
  std::vector<std::string> redeemed;  // guarded by mutex
  int issued = 0;                     // guarded by mutex
};

CodesState& codesService(TestCloud& cloud);

}  // namespace testcloud
