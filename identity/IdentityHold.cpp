#include "identity/IdentityHold.h"

#include "core/ServiceWorkers.h"
#include "identity/IdentityImpl.h"

namespace vnt {

bool startWithIdentity(ServiceWorkers& workers, IdentityBase* identity, std::function<void()> const& task) {
  identity::IdentityImpl* const holder = dynamic_cast<identity::IdentityImpl*>(identity);
  if (holder && !holder->workers().hold()) return false;
  bool started = false;
  try {
    started = workers.start([holder, task] {
      struct Leave {
        identity::IdentityImpl* holder;
        ~Leave() {
          if (holder) holder->workers().unhold();
        }
      } const leave{holder};
      task();
    });
  } catch (...) {
    if (holder) holder->workers().unhold();
    throw;
  }
  if (!started && holder) holder->workers().unhold();
  return started;
}

}  // namespace vnt
