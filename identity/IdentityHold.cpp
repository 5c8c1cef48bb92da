#include "identity/IdentityHold.h"

#include <vector>

#include "core/ServiceWorkers.h"
#include "identity/IdentityImpl.h"
#include "vnt/Exception.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/UserProfile.h"

namespace vnt {

namespace {

void unholdAll(std::vector<identity::IdentityImpl*> const& held) {
  for (identity::IdentityImpl* holder : held) holder->workers().unhold();
}

}  // namespace

bool startWithIdentities(ServiceWorkers& workers, std::initializer_list<IdentityBase*> identities,
                         std::function<void()> const& task) {
  std::vector<identity::IdentityImpl*> held;
  for (IdentityBase* identity : identities) {
    identity::IdentityImpl* const holder = dynamic_cast<identity::IdentityImpl*>(identity);
    if (!holder) continue;
    if (!holder->workers().hold()) {
      unholdAll(held);
      return false;
    }
    held.push_back(holder);
  }
  bool started = false;
  try {
    started = workers.start([held, task] {
      struct Leave {
        std::vector<identity::IdentityImpl*> const& held;
        ~Leave() { unholdAll(held); }
      } const leave{held};
      task();
    });
  } catch (...) {
    unholdAll(held);
    throw;
  }
  if (!started) unholdAll(held);
  return started;
}

bool startWithIdentity(ServiceWorkers& workers, IdentityBase* identity, std::function<void()> const& task) {
  return startWithIdentities(workers, {identity}, task);
}

std::shared_ptr<void> holdIdentity(IdentityBase* identity) {
  identity::IdentityImpl* const holder = dynamic_cast<identity::IdentityImpl*>(identity);
  if (!holder) return std::make_shared<int>(0);
  if (!holder->workers().hold()) return nullptr;
  return std::shared_ptr<void>(holder, [](identity::IdentityImpl* held) { held->workers().unhold(); });
}

std::string signedInAccount(IdentityBase const& identity) {
  IdentityLevel2 const* const level2 = dynamic_cast<IdentityLevel2 const*>(&identity);
  return level2 ? level2->copyUserProfile().getAccountId() : std::string();
}

std::string AccountBoundIdentity::getAccessToken(AccessTokenRetrievalMode mode) {
  std::string token = m_inner.getAccessToken(mode);
  if (!m_account.empty() && signedInAccount(m_inner) != m_account) throw Exception(m_refusal, -1);
  return token;
}

}  // namespace vnt
