#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <map>
#include <string>

#include "lang/Event.h"
#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "vnt/FormData.h"

namespace vnt {

class Identity;
class IdentityBase;

namespace ads {

class InstallTracker;

// What every ad request of one ad manager has in common: device and screen facts,
// this client's capabilities, the installed partner apps, the targeting (global and
// per placement, with the process's static parameters) and the ad session's start
// and depth. The manager makes it on the host's thread and keeps it for its life;
// the requesters read it on the manager's worker. Every field is guarded by
// m_mutex, which is taken before the static parameters' mutex, never after it.
class Config {
 public:
  typedef std::map<std::string, std::string> Params;

  // Throws vnt::Exception "Identity cannot be null when creating Ads manager".
  explicit Config(Identity* identity);
  ~Config();
  Config(Config const&) = delete;
  Config& operator=(Config const&) = delete;

  // The common fields ("did", "mn", "sw", "sh", "nt", "av", "ia", "cs"), with the
  // placement's own targeting in "cs", then "sd" (whole seconds since the session
  // start, once one started) and "si" (the session depth). Any thread.
  FormData commonRequestData(std::string const& placement) const;

  // Merges `params` into the global targeting and rewrites "cs". Before the first
  // request a repeated key keeps its first value; after it, the static parameters
  // win and earlier global values are dropped. An empty map changes nothing.
  void setTargetingParams(Params const& params);
  // The placement's own targeting; an empty map removes it.
  void setTargetingParams(std::string const& placement, Params const& params);
  // The placement's own values, then the global ones for the other keys.
  Params targetingParams(std::string const& placement) const;

  // The static targeting parameters of this process ("ppi", and the advertising and
  // bundle identifiers where the platform has them), computed once. Any thread.
  static Params staticParams();
  // Merges the static parameters into the global targeting once; before every ad
  // request (any thread).
  void initStaticTargetingParams();

  void incrementSessionDepth();
  void startSession();
  bool isSessionStarted() const;

  // The install tracker of the process, made by the first Config. Host's thread.
  static lang::Ptr<InstallTracker> installTracker();

  Identity* id() const { return m_identity; }
  // The identity's implementation, taken at construction: requests still running
  // after the game let the identity go use it (their owner holds it).
  IdentityBase* identityBase() const { return m_identityBase; }
  int screenWidth() const { return m_screenWidth; }
  int screenHeight() const { return m_screenHeight; }

 private:
  void onInstallTrackerUpdated();

  // Constant after construction.
  Identity* const m_identity;
  IdentityBase* const m_identityBase;
  int m_screenWidth;
  int m_screenHeight;
  lang::Ptr<lang::event::Link> m_installLink;

  mutable lang::Mutex m_mutex;
  int64_t m_sessionStart;                // guarded by m_mutex; -1: no session
  int m_sessionDepth;                    // guarded by m_mutex
  FormData m_commonData;                 // guarded by m_mutex
  Params m_globalTargeting;              // guarded by m_mutex
  std::map<std::string, Params> m_placementTargeting;  // guarded by m_mutex
  bool m_staticParamsMerged;             // guarded by m_mutex
};

}  // namespace ads
}  // namespace vnt
