#include "ads/ConversionTracker.h"

#include <exception>

#include "ads/AdsRequest.h"
#include "ads/Config.h"
#include "core/AnswerOnThrow.h"
#include "core/ServiceWorkers.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/UniqueDeviceIdentifier.h"

namespace vnt {

namespace {

char const* const TAG = "Ads/ConversionTracker";

enum State { NOT_REPORTED = 0, REPORTING = 1, REPORTED = 2 };

// Host's thread only: track() and the queued outcome read and write it.
int s_state = NOT_REPORTED;

// The report's worker; made on first use and never destroyed, so a report in
// flight at exit needs nothing of static destruction.
ServiceWorkers& workers() {
  static ServiceWorkers* const s_workers = new ServiceWorkers(ServiceWorkers::JOINED, TAG);
  return *s_workers;
}

// The outcome: REPORTED, or NOT_REPORTED for a retry at the next call.
int sendConversionEvent(IdentityBase* identity) {
  int outcome = NOT_REPORTED;
  try {
    FormData form;
    form.append("did", UniqueDeviceIdentifier::getIdentifier());
    ads::Config::Params const staticParams = ads::Config::staticParams();
    if (!staticParams.empty()) form.append("cs", util::toJSON(staticParams).toString(false));
    ads::AdsRequest request("track/download");
    request << FormDataBody(form);
    HttpCloudClient client;
    client.post(*identity, request, IdentityBase::AccessTokenRetrievalMode(1), false);
    {
      util::RegistryAccessor accessor;
      util::JSON& ads = accessor.registry()["ads"];
      // Otherwise the key could never be written and the install would be sent
      // again at every session start.
      if (!ads.isObject() && !ads.isNull()) {
        LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Replacing \"ads\" of the registry, which is not an object");
        ads = util::JSON(std::map<std::string, util::JSON>());
      }
      ads["conversionTracked"] = true;
    }
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Conversion successfully tracked");
    outcome = REPORTED;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Failed: %s", e.what());
  }
  return outcome;
}

}  // namespace

void ConversionTracker::track(Identity* identity) {
  if (s_state != NOT_REPORTED) return;
  if (!identity) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Identity parameter cannot be null");
    throw Exception("Identity parameter cannot be null");
  }
  try {
    util::RegistryAccessor accessor;
    if (accessor.registry()["ads"].has("conversionTracked")) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Conversion already tracked, doing nothing");
      s_state = REPORTED;
      return;
    }
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Failed to read registry: %s", e.what());
  }
  IdentityBase* const identityBase = identity->getIdentityBase();
  s_state = REPORTING;
  bool started = false;
  try {
    // The report holds the identity: the game may let it go while the report runs.
    started = startWithIdentity(workers(), identityBase, [identityBase]() {
      auto const finish = [](int outcome) { workers().post([outcome]() { s_state = outcome; }); };
      // Anything else (a throwing record too) still ends the report, then goes on.
      int const outcome = answerOnThrow([&finish] { finish(NOT_REPORTED); },
                                        [identityBase] { return sendConversionEvent(identityBase); });
      finish(outcome);
    });
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Failed to spawn a thread: %s", e.what());
  }
  if (!started) s_state = NOT_REPORTED;
}

int ConversionTracker::stateForTesting() { return s_state; }

void ConversionTracker::resetForTesting() {
  if (s_state != REPORTING) s_state = NOT_REPORTED;
}

}  // namespace vnt
