#pragma once

#include <memory>

namespace vnt {

class IdentityLevel2;
class Tokens;

// A request that turns a guest account into a registered one and answers with
// fresh tokens of the same account. Blocking on the calling thread.
class UpgradeProvider {
 public:
  // Signed with the account identity. Throws like LoginProvider::login; the
  // caller owns the tokens.
  virtual std::unique_ptr<Tokens> upgrade(IdentityLevel2* identity) const = 0;

 protected:
  ~UpgradeProvider() = default;
};

}  // namespace vnt
