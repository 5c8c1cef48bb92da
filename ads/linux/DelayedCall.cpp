#include "ads/linux/DelayedCall.h"

#include "lang/EventQueue.h"

namespace vnt {
namespace ads {

DelayedCall::~DelayedCall() { cancel(); }

void DelayedCall::schedule(float seconds, std::function<void()> const& fn) {
  cancel();
  auto slot = std::make_shared<std::function<void()>>(fn);
  m_slot = slot;
  lang::event::postDelay(seconds, lang::event::RUN, [slot]() {
    // Taken out first: the function may schedule again or cancel.
    std::function<void()> run = std::move(*slot);
    *slot = nullptr;
    if (run) run();
  });
}

void DelayedCall::cancel() {
  std::shared_ptr<std::function<void()>> slot = m_slot.lock();
  m_slot.reset();
  if (!slot) return;
  // Released here, with whatever it holds, rather than when the queue lets go. It
  // may hold this call's owner, so nothing of this object is touched after it.
  std::function<void()> dropped = std::move(*slot);
  *slot = nullptr;
}

bool DelayedCall::pending() const {
  std::shared_ptr<std::function<void()>> slot = m_slot.lock();
  return slot && *slot;
}

}  // namespace ads
}  // namespace vnt
