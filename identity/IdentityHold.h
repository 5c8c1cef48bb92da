#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <initializer_list>
#include <string>

namespace vnt {

class IdentityBase;
class ServiceWorkers;

// Starts `task` on the kit with the game's identity held for the task's run, so
// that the identity outlives the exchange even when the game lets it go first
// (identities of other kinds are not held). False, and nothing runs, when the
// identity is being released or the kit is stopping; throws as the kit's start.
bool startWithIdentity(ServiceWorkers& workers, IdentityBase* identity, std::function<void()> const& task);

// The same with every identity of the list held (null entries are skipped): a
// task that sends under one account and reads another's token.
bool startWithIdentities(ServiceWorkers& workers, std::initializer_list<IdentityBase*> identities,
                         std::function<void()> const& task);

// The account signed in on `identity` as its logins leave the profile; empty for
// an identity that is no account's. Any thread.
std::string signedInAccount(IdentityBase const& identity);

}  // namespace vnt
