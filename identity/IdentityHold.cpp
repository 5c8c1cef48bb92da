/*
 * Keeps an identity's implementation alive while work runs under it, by holding it as one of its
 * own workers. A hold is taken on construction and ended once, by whichever object it was last
 * moved to. Tasks started here share a list of holds and clear it as they finish.
 */
#include "identity/IdentityHold.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/ServiceWorkers.h"
#include "identity/IdentityImpl.h"
#include "lang/ScopeExit.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/UserProfile.h"

namespace vnt {

IdentityHold::IdentityHold(IdentityBase* identity) {
  // Null for a null pointer as well as for another kind of identity; both leave NOTHING_HELD,
  // which does not block work.
  identity::IdentityImpl* const impl = dynamic_cast<identity::IdentityImpl*>(identity);
  if (!impl) return;
  if (!impl->workers().hold()) {
    m_state = REFUSED;
    return;
  }
  m_state = HELD;
  m_held = impl;
}

IdentityHold::~IdentityHold() { unhold(); }

// The source is left with NOTHING_HELD, so its destructor does not end the hold a second time.
IdentityHold::IdentityHold(IdentityHold&& other) noexcept
    : m_state(std::exchange(other.m_state, NOTHING_HELD)), m_held(std::exchange(other.m_held, nullptr)) {}

IdentityHold& IdentityHold::operator=(IdentityHold&& other) noexcept {
  if (this != &other) {
    unhold();
    m_state = std::exchange(other.m_state, NOTHING_HELD);
    m_held = std::exchange(other.m_held, nullptr);
  }
  return *this;
}

void IdentityHold::unhold() {
  if (m_state == HELD) m_held->workers().unhold();
  m_state = NOTHING_HELD;
  m_held = nullptr;
}

bool startWithIdentities(ServiceWorkers& workers, std::initializer_list<IdentityBase*> identities,
                         std::function<void()> const& task) {
  // Shared with the task, which ends the holds as it ends; when it never runs,
  // they end with the last copy.
  auto const holds = std::make_shared<std::vector<IdentityHold>>();
  for (IdentityBase* identity : identities) {
    holds->emplace_back(identity);
    // Holds already taken end with the list: if the second of two identities refuses, the first is
    // let go here.
    if (holds->back().refused()) return false;
  }
  return workers.start([holds, task] {
    auto const leave = lang::ScopeHelper() += [&holds] { holds->clear(); };
    task();
  });
}

bool startWithIdentity(ServiceWorkers& workers, IdentityBase* identity, std::function<void()> const& task) {
  return startWithIdentities(workers, {identity}, task);
}

IdentityLevel2 const* accountIdentity(IdentityBase const* identity) {
  return dynamic_cast<IdentityLevel2 const*>(identity);
}

std::string signedInAccount(IdentityBase const& identity) {
  IdentityLevel2 const* const level2 = accountIdentity(&identity);
  return level2 ? level2->copyUserProfile().getAccountId() : std::string();
}

}  // namespace vnt
