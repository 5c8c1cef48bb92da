#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <functional>
#include <string>

#include "ads/AdRequester.h"
#include "ads/View.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Ads.h"
#include "vnt/Timer.h"

namespace vnt {
namespace ads {

// One placement of the ad manager: its current ad, requester, view, timers and
// the flags of its life. A plain record kept by name in the manager, host's
// thread only; it starts zeroed and FAILED.
struct Ad {
  View::Properties m_properties;           // the current ad's server properties
  lang::Ptr<AdRequester> m_requester;
  lang::Ptr<View> m_view;                  // null until a view is made for a ready ad
  lang::Ptr<lang::event::Link> m_requesterStateLink;
  lang::Ptr<lang::event::Link> m_trackingResultLink;
  Timer m_refreshTimer;                    // a fetch is due when it expires
  Timer m_displayTimer;                    // steps the display cycle
  int m_x = 0;                             // pixels, from addPlacement
  int m_y = 0;
  int m_width = 0;
  int m_height = 0;
  Ads::RendererHandler m_renderer;         // set when the game draws the placement
  bool m_consumed = false;                 // the ad was used: a refetch may replace it
  bool m_fetchDue = false;
  bool m_cycling = false;                  // a banner display cycle runs
  bool m_showRequested = false;
  bool m_usePassback = false;              // the next fetch moves on to the passback
  int m_configCounterMax = 0;
  int m_configCounter = 0;                 // hides left before moving on
  int64_t m_readyTime = 0;                 // ads clock at the requester's last READY
  std::function<void()> m_pendingImpression;  // of a rewarded ad, until it is hidden
  bool m_rewardPending = false;            // a reward awaits the server's confirmation
  Ads::State m_state = Ads::FAILED;        // last state reported to the game
};

}  // namespace ads
}  // namespace vnt
