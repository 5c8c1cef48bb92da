#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "lang/Event.h"
#include "lang/Mutex.h"
#include "lang/Object.h"

namespace vnt {
namespace ads {

class AdsRequest;
class Config;

// The ad and tracking requests of one placement. The requests run on the ad
// manager's worker, one at a time (the manager queues calls that each hold a
// reference to the requester); states and tracking outcomes are posted as events
// for the host's thread. The requester keeps the placement's place in the
// passback chain. The ads service's session cookie and the user-agent line are
// shared by every requester of the process. The Config must outlive the requester.
class AdRequester : public lang::Object {
 public:
  enum State { UNKNOWN = 0, REQUESTING = 1, READY = 2, FAILED = 3 };
  typedef std::map<std::string, std::string> Properties;
  // (placement, new state, the reply's properties or an empty map)
  typedef lang::event::Event<void(std::string, State, Properties)> StateChangedEvent;
  // (placement, path, success, voucher id)
  typedef lang::event::Event<void(std::string, std::string, bool, std::string)> TrackingResultEvent;

  // Host's thread.
  AdRequester(std::string const& placement, Config& config);
  ~AdRequester() override;
  AdRequester(AdRequester const&) = delete;
  AdRequester& operator=(AdRequester const&) = delete;

  StateChangedEvent const& stateChanged() const { return m_stateChanged; }
  TrackingResultEvent const& trackingResult() const { return m_trackingResult; }

  State state() const;
  std::string const& placement() const { return m_placement; }
  // The "User-Agent: " line sent with ad requests, ad content downloads and outside
  // tracking addresses; empty until the first requester is made. Any thread.
  static std::string userAgent();
  static char const* stateName(State state);

  // Worker. The ad request: "vw" and "vh" when both are positive; `usePassback`
  // moves on to the passback of the previous reply. Nothing while a request runs.
  void fetch(int width, int height, bool usePassback);
  // Worker. Tracking requests; an empty id sends nothing. An impression that
  // earns a reward names the account that earned it: after a switch to another
  // account it is not sent (a failed result), as the reward would go to that one.
  void sendImpressionImage(std::string const& adId, std::string const& account = std::string());
  void sendClickImage(std::string const& linkId);
  void sendImpressionVideo(std::string const& adId, int percent, std::string const& account = std::string());
  void sendClickVideo(std::string const& linkId, int percent);

  // Host's thread: merged into the "cs" of tracking requests (static keys win).
  void setTrackingParams(Properties const& params);

  // Process-wide cookie state, for tests (host's thread, no request running).
  static std::string sessionCookieForTesting();
  static void resetSessionCookieForTesting();

 private:
  void changeState(State state, Properties const& properties);  // caller holds m_mutex
  void sendTrackingEvent(std::string const& path, std::string const& key, std::string const& id, int percent,
                         std::string const& account = std::string());
  static void addCommonHeaders(AdsRequest& request);

  StateChangedEvent const m_stateChanged;
  TrackingResultEvent const m_trackingResult;
  std::string const m_placement;
  Config& m_config;

  mutable lang::Mutex m_mutex;
  State m_state;                   // guarded by m_mutex
  Properties m_trackingParams;     // guarded by m_mutex

  // The worker's alone.
  std::string m_passback;
  std::string m_nextPassback;
};

}  // namespace ads
}  // namespace vnt
