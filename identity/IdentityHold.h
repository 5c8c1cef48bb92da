#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <initializer_list>
#include <string>

#include "vnt/IdentityBase.h"

namespace vnt {

class IdentityLevel2;
class ServiceWorkers;

namespace identity {
class IdentityImpl;
}

// Keeps the game's identity from being freed while the hold lives: for work that
// runs under the identity after the game may have let it go. Identities of other
// kinds are the owner's to keep, and are not held. Move-only; any thread.
class IdentityHold {
 public:
  enum State {
    NOTHING_HELD,  // no identity, or one of another kind: work may run under it
    HELD,          // the game's identity, until this hold goes
    REFUSED        // the game's identity is being released: no work may start under it
  };

  IdentityHold() = default;
  explicit IdentityHold(IdentityBase* identity);
  ~IdentityHold();
  IdentityHold(IdentityHold&& other) noexcept;
  IdentityHold& operator=(IdentityHold&& other) noexcept;

  State state() const { return m_state; }
  bool refused() const { return m_state == REFUSED; }

 private:
  void unhold();

  State m_state = NOTHING_HELD;
  identity::IdentityImpl* m_held = nullptr;  // set when HELD
};

// Starts `task` on the kit with the game's identity held for the task's run, so
// that the identity outlives the exchange even when the game lets it go first.
// False, and nothing runs, when the identity is being released or the kit is
// stopping; throws as the kit's start.
bool startWithIdentity(ServiceWorkers& workers, IdentityBase* identity, std::function<void()> const& task);

// The same with every identity of the list held (null entries are skipped): a
// task that sends under one account and reads another's token.
bool startWithIdentities(ServiceWorkers& workers, std::initializer_list<IdentityBase*> identities,
                         std::function<void()> const& task);

// `identity` as an account's identity (the game's Identity is one); null for an
// identity of another kind, or none.
IdentityLevel2 const* accountIdentity(IdentityBase const* identity);

// The account signed in on `identity` as its logins leave the profile; empty for
// an identity that is no account's. Any thread.
std::string signedInAccount(IdentityBase const& identity);

}  // namespace vnt
