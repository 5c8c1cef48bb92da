/*
 * Builds the form fields that ad requests share and keeps them current. The constructor fills in
 * the device fields, the setters and the install event rewrite single fields, and
 * commonRequestData copies the result under m_mutex and adds the session fields to the copy.
 * Global targeting is held twice, as a map and as the JSON text in "cs", so code that changes the
 * map rewrites the text under the same lock. The static parameters live in a process-wide map with
 * its own mutex and join the global targeting through initStaticTargetingParams.
 */
#include "ads/Config.h"

#include "ads/AdSupport.h"
#include "ads/Clock.h"
#include "ads/InstallTracker.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "pf/DeviceInfo.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/UniqueDeviceIdentifier.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "Ads/Config";
char const* const CAPABILITIES = "video=1.2,interstitial=1.0,rm=1.0,vast=1.0,sdk=2.0.0";

// Made by the first Config and kept for the process; host's thread.
lang::Ptr<InstallTracker>& processInstallTracker() {
  // The pointer object is never deleted, so no destructor at exit drops the tracker.
  static lang::Ptr<InstallTracker>* const s_installTracker = new lang::Ptr<InstallTracker>;
  return *s_installTracker;
}

struct StaticParams {
  lang::Mutex mutex;
  Config::Params params;  // guarded by mutex; filled once
};

StaticParams& staticParamsState() {
  static StaticParams* const s_staticParams = new StaticParams;
  return *s_staticParams;
}

std::string targetingJson(Config::Params const& params) { return util::toJSON(params).toString(false); }

// Called from the initializer list because the next initializer already dereferences m_identity;
// this relies on m_identity being declared before m_identityBase.
Identity* checkedIdentity(Identity* identity) {
  if (!identity) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Identity cannot be null when creating Ads manager");
    throw Exception("Identity cannot be null when creating Ads manager");
  }
  return identity;
}

}  // namespace

Config::Config(Identity* identity)
    : m_identity(checkedIdentity(identity)),
      m_identityBase(m_identity->getIdentityBase()),
      m_screenWidth(AdSupport::getDisplayWidth()),
      m_screenHeight(AdSupport::getDisplayHeight()),
      m_sessionStart(-1),
      m_sessionDepth(1),
      m_staticParamsMerged(false) {
  using lang::string::to_string;
  lang::Ptr<pf::DeviceInfo> device(new pf::DeviceInfo);
  m_commonData.append("did", UniqueDeviceIdentifier::getIdentifier());
  m_commonData.append("mn", device->getManufacturer());
  m_commonData.append("sw", to_string(m_screenWidth));
  m_commonData.append("sh", to_string(m_screenHeight));
  std::string const networkType = AdSupport::networkType();
  if (!networkType.empty()) m_commonData.append("nt", networkType);
  m_commonData.append("av", CAPABILITIES);
  m_installLink = lang::event::listen(InstallTracker::UPDATED, [this]() { onInstallTrackerUpdated(); });
  // Later Configs reuse the tracker, together with whatever list it holds by then.
  if (!processInstallTracker()) processInstallTracker() = new InstallTracker(m_identity->getIdentityBase());
  m_commonData.append("ia", processInstallTracker()->appsList());
}

Config::~Config() = default;

void Config::onInstallTrackerUpdated() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Updating installed apps in common params");
  lang::Mutex::Lock lock(m_mutex);
  // appsList takes the tracker's mutex while m_mutex is held, so the tracker must not call into a
  // Config while holding its own.
  m_commonData.update("ia", processInstallTracker()->appsList());
}

lang::Ptr<InstallTracker> Config::installTracker() { return processInstallTracker(); }

Config::Params Config::staticParams() {
  StaticParams& state = staticParamsState();
  lang::Mutex::Lock lock(state.mutex);
  if (state.params.empty()) {
    std::string const advertisingId = AdSupport::advertisingIdentifier();
    // The tracking flag describes the identifier, so without an identifier both keys are left out.
    if (!advertisingId.empty()) {
      state.params["advertisingId"] = advertisingId;
      state.params["advertisingTracking"] = AdSupport::advertisingTrackingEnabled() ? "true" : "false";
    }
    std::string const bundleId = AdSupport::bundleIdentifier();
    if (!bundleId.empty()) state.params["bundleId"] = bundleId;
    // Stored unconditionally: this keeps the map from being empty after the first call, which is
    // what the check above uses as its "already filled" sign.
    state.params["ppi"] = lang::string::to_string(AdSupport::getPPI());
  }
  return state.params;
}

void Config::initStaticTargetingParams() {
  {
    lang::Mutex::Lock lock(m_mutex);
    if (m_staticParamsMerged) return;
  }
  // Read before this Config's mutex is taken: the static mutex always comes second.
  Params merged = staticParams();
  lang::Mutex::Lock lock(m_mutex);
  // Checked again because the lock was free while the static values were read, and another thread
  // may have merged them meanwhile.
  if (m_staticParamsMerged) return;
  // map::insert skips existing keys: static {ppi: 326} and global {ppi: 1, age: 20} give {ppi:
  // 326, age: 20}.
  merged.insert(m_globalTargeting.begin(), m_globalTargeting.end());  // static values win
  m_globalTargeting.swap(merged);
  m_commonData.update("cs", targetingJson(m_globalTargeting));
  m_staticParamsMerged = true;
}

void Config::setTargetingParams(Params const& params) {
  if (params.empty()) return;
  lang::Mutex::Lock lock(m_mutex);
  // After the merge each call starts over from the static values: {a: 1} followed by {b: 2} leaves
  // the static keys and b, while before the merge both a and b would stay.
  if (m_staticParamsMerged) m_globalTargeting = staticParams();
  m_globalTargeting.insert(params.begin(), params.end());  // keys already there keep their values
  m_commonData.update("cs", targetingJson(m_globalTargeting));
}

// Leaves "cs" in m_commonData alone, since commonRequestData merges placement values into its own
// copy for each request.
void Config::setTargetingParams(std::string const& placement, Params const& params) {
  lang::Mutex::Lock lock(m_mutex);
  if (params.empty()) {
    m_placementTargeting.erase(placement);
  } else {
    m_placementTargeting[placement] = params;
  }
}

Config::Params Config::targetingParams(std::string const& placement) const {
  lang::Mutex::Lock lock(m_mutex);
  Params merged;
  auto own = m_placementTargeting.find(placement);
  if (own != m_placementTargeting.end()) merged = own->second;
  merged.insert(m_globalTargeting.begin(), m_globalTargeting.end());
  return merged;
}

FormData Config::commonRequestData(std::string const& placement) const {
  using lang::string::to_string;
  FormData data;
  int64_t sessionStart;
  int sessionDepth;
  {
    lang::Mutex::Lock lock(m_mutex);
    data = m_commonData;
    sessionStart = m_sessionStart;
    sessionDepth = m_sessionDepth;
    // A placement without an entry sends the global "cs" text already in the copy, which saves
    // building the JSON again.
    auto own = m_placementTargeting.find(placement);
    if (own != m_placementTargeting.end()) {
      Params merged = own->second;  // the placement's values win, static ones included
      merged.insert(m_globalTargeting.begin(), m_globalTargeting.end());
      data.update("cs", targetingJson(merged));
    }
  }
  if (sessionStart != -1) {
    // Integer division drops the part second: a start at 10000 and a clock at 12999 give 2999 /
    // 1000, so "sd" is 2.
    data.append("sd", to_string(static_cast<int>((currentTimeMillis() - sessionStart) / 1000)));
  }
  data.append("si", to_string(sessionDepth));
  return data;
}

void Config::incrementSessionDepth() {
  lang::Mutex::Lock lock(m_mutex);
  ++m_sessionDepth;
}

void Config::startSession() {
  lang::Mutex::Lock lock(m_mutex);
  // A further call restarts the elapsed time but leaves the session depth as it is.
  m_sessionStart = currentTimeMillis();
}

bool Config::isSessionStarted() const {
  lang::Mutex::Lock lock(m_mutex);
  return m_sessionStart != -1;
}

}  // namespace ads
}  // namespace vnt
