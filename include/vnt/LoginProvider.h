#pragma once

#include <memory>

namespace vnt {

class IdentityBase;
class Tokens;

// A request that turns a player's credentials into fresh account tokens. It only
// asks: storing the tokens, fetching the profile, events and callbacks are the
// caller's. Blocking on the calling thread.
class LoginProvider {
 public:
  // Signed with `identity`. Throws vnt::Exception with the HTTP status (-1 without
  // a reply) or the access reply's parse failure; the caller owns the tokens.
  virtual std::unique_ptr<Tokens> login(IdentityBase* identity) const = 0;

 protected:
  // Providers are values destroyed through their own type.
  ~LoginProvider() = default;
};

}  // namespace vnt
