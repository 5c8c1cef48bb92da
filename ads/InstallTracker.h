#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Event.h"
#include "lang/Mutex.h"
#include "lang/Object.h"
#include "util/JSON.h"

namespace vnt {

class IdentityBase;

namespace ads {

// The partner apps installed on the device, sent with ad requests as "ia". Install
// tracking is not available on Linux: the tracker says so when it is made, and its
// list stays empty (no program can be asked whether it is installed). One per
// process, made by the first vnt::ads::Config.
class InstallTracker : public lang::Object {
 public:
  // Posted (for the host's thread) when a new list was stored.
  static lang::event::Event<void()> UPDATED;

  explicit InstallTracker(IdentityBase* identity);
  ~InstallTracker() override;

  // The app names joined by ","; any thread.
  std::string appsList() const;

  // Blocking: fetches the tracked-apps list ("gameList"), stores it in the
  // registry ("ads"."installTracker", with "ts"), rebuilds the list and posts
  // UPDATED. Failures are logged and leave the list as it was. Worker threads only;
  // nothing on Linux calls it.
  void fetchTrackedApps(IdentityBase* identity);
  // The names of the reply's "game_<i>" entries (i below "gameCount") whose
  // "scheme" can be opened. Throws util::JSON errors for a malformed reply.
  void updateAppsList(util::JSON const& reply);

 private:
  mutable lang::Mutex m_mutex;
  std::string m_appsList;  // guarded by m_mutex
};

}  // namespace ads
}  // namespace vnt
