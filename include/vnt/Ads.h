#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vnt {

// Advertising: named placements whose ads the ads service chooses, shown and
// hidden by the game under a priority rule, with their states, sizes, actions
// and rewards reported on the host's thread.
class Ads {
 public:
  // Values fixed: the Lua binding exports them.
  enum State { HIDDEN = 0, SHOWN = 1, EXPANDED = 2, READY = 3, FAILED = 4 };
  enum EventType { IMPRESSION = 0, CLICK = 1 };
  enum RewardResult { REWARD_CANCELED = 0, REWARD_COMPLETED = 1, REWARD_CONFIRMED = 2, REWARD_FAILED = 3 };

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
};

}  // namespace vnt
