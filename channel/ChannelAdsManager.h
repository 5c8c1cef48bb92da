#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <memory>
#include <string>

#include "lang/Object.h"

namespace vnt {
class Ads;
class Identity;
}  // namespace vnt

namespace channel {

class ChannelAdsManagerListener;

// The channel's advertising: one vnt::Ads for the channel's identity, to which the
// placement, targeting, tracking, show and refresh requests go, and whose changes
// of a placement to HIDDEN are passed to the listener (every other state is not).
// The channel screen chooses the placements and when ads show.
//
// Without an identity, or when the ads could not be made, there is no vnt::Ads:
// every operation does nothing and `show` answers false.
//
// Host's thread only; onAdsHidden may arrive inside a call of this object (an ad
// view may report its state at once).
class ChannelAdsManager : public lang::Object {
 public:
  typedef std::map<std::string, std::string> Params;

  // `identity` and `listener` are not owned and may be null; both must outlive
  // this object. A vnt::Exception making the ads is logged, not thrown.
  ChannelAdsManager(vnt::Identity* identity, ChannelAdsManagerListener* listener);
  // Destroys the vnt::Ads with its placements: no report comes afterwards.
  ~ChannelAdsManager() override;
  ChannelAdsManager(ChannelAdsManager const&) = delete;
  ChannelAdsManager& operator=(ChannelAdsManager const&) = delete;

  virtual void addPlacement(std::string const& name);
  // True when the placement's ad went on screen now.
  virtual bool show(std::string const& name);
  virtual void setTargetingParams(std::string const& name, Params const& params);
  virtual void setTrackingParams(std::string const& name, Params const& params);
  virtual void refresh(std::string const& name);

 private:
  void onStateChanged(std::string const& placement, int state);

  std::unique_ptr<vnt::Ads> m_ads;  // empty: no ads
  ChannelAdsManagerListener* const m_listener;
};

}  // namespace channel
