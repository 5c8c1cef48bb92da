#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// Advertising: named placements whose ads the ads service chooses, shown and
// hidden by the game under a priority rule, with their states, sizes, actions
// and rewards reported on the host's thread.
class Ads {
 public:
  // Values fixed: the Lua binding exports them. Any int is a valid value (scripts
  // pass numbers unchecked).
  enum State : int { HIDDEN = 0, SHOWN = 1, EXPANDED = 2, READY = 3, FAILED = 4 };
  enum EventType : int { IMPRESSION = 0, CLICK = 1 };
  enum RewardResult : int { REWARD_CANCELED = 0, REWARD_COMPLETED = 1, REWARD_CONFIRMED = 2, REWARD_FAILED = 3 };

  // (placement, state): the state reported for a placement changed.
  typedef std::function<void(std::string const&, State)> StateChangedHandler;
  // (placement, width, height) in pixels.
  typedef std::function<void(std::string const&, int, int)> SizeChangedHandler;
  // (placement, action) of a "velko://" URL; true when the game handled it.
  typedef std::function<bool(std::string const&, std::string const&)> ActionInvokedHandler;
  // (placement, result, voucher id) of a rewarded ad.
  typedef std::function<void(std::string const&, RewardResult, std::string const&)> RewardResultHandler;
  // (placement, content type, content bytes) of an ad the game draws itself; true
  // when the game took it.
  typedef std::function<bool(std::string const&, std::string const&, std::vector<unsigned char> const&)>
      RendererHandler;
  typedef std::map<std::string, std::string> Params;

  // Throws vnt::Exception "Identity cannot be null when creating Ads manager".
  explicit Ads(Identity* identity);
  // May run inside one of the handlers: the manager then falls silent at once and
  // is freed on the next update.
  ~Ads();
  Ads(Ads const&) = delete;
  Ads& operator=(Ads const&) = delete;

  // A new placement and its first ad request. An empty or known name changes
  // nothing (its renderer or geometry is dropped).
  void addPlacement(std::string const& name);
  // A placement whose ads the game draws with `renderer`.
  void addPlacement(std::string const& name, RendererHandler const& renderer);
  // Position and size in pixels.
  void addPlacement(std::string const& name, int x, int y, int width, int height);
  void addPlacement(std::string const& name, int x, int y);
  // Fractions of the screen, rounded to whole pixels.
  void addPlacementNormalized(std::string const& name, float x, float y, float width, float height);
  void addPlacementNormalized(std::string const& name, float x, float y);

  // A new ad session; it also refreshes failed placements and ads ready for more
  // than an hour. The first session starts another at each activation after more
  // than ten minutes of suspension.
  void startSession();
  // True when the placement's ad went on screen now. A higher "priority" hides
  // the ad on screen first; a tie keeps it.
  bool show(std::string const& name);
  void hide(std::string const& name);
  // The last state reported for the placement; FAILED for an unknown one.
  State getState(std::string const& name);
  // Asks for a new ad at the next update; a visible ad is replaced once hidden.
  void refresh(std::string const& name);

  // For placements the game draws: a click on the ad, and tracking events (an
  // empty id means the ad's own).
  void handleClick(std::string const& name);
  void trackEvent(std::string const& name, EventType type);
  void trackEvent(std::string const& name, EventType type, std::string const& id);

  // Targeting of every placement, and of one.
  void setTargetingParams(Params const& params);
  void setTargetingParams(std::string const& name, Params const& params);
  // Extra fields of the placement's tracking requests.
  void setTrackingParams(std::string const& name, Params const& params);

  // An empty handler switches the callback off.
  void setStateChangedHandler(StateChangedHandler const& handler);
  void setSizeChangedHandler(SizeChangedHandler const& handler);
  void setActionInvokedHandler(ActionInvokedHandler const& handler);
  void setRewardResultHandler(RewardResultHandler const& handler);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
