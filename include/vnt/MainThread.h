#pragma once

#include <functional>

namespace vnt {

// Hands work back to the host's thread. `fn` runs inside a later
// vnt::Application::update (never inside this call), and only while `owner` is
// still registered under the registration current when it was queued: an owner
// cancelled and registered again at the same address never receives older
// callbacks. Callbacks of one owner run in the order queued. Safe from any thread.
void runOnMainThread(void* owner, std::function<void()> const& fn);
// The same after `seconds` of update time.
void runOnMainThreadDelay(void* owner, float seconds, std::function<void()> const& fn);

// Ends the owner's registration: none of its queued callbacks runs any more. A
// null owner ends every registration. Owners call it from their destructor on the
// host's thread; from another thread a callback that already passed its check
// still finishes.
void cancelPendingCallbacks(void* owner);

}  // namespace vnt
