/*
 * Turns a server reply about partner apps into a comma-joined list of those that can be opened on
 * the device. fetchTrackedApps posts the request, stores the reply in the registry and hands it to
 * updateAppsList, which replaces the list under m_mutex. UPDATED is then posted, and listeners
 * read the new list through appsList.
 */
#include "ads/InstallTracker.h"

#include <ctime>
#include <exception>

#include "ads/AdsRequest.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "pf/Launcher.h"
#include "util/RegistryAccessor.h"
#include "vnt/Body.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/UniqueDeviceIdentifier.h"

namespace vnt {
namespace ads {

namespace {
char const* const TAG = "Ads/InstallTracker";
}

lang::event::Event<void()> InstallTracker::UPDATED;

InstallTracker::InstallTracker(IdentityBase*) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Install tracking not available on this platform");
}

InstallTracker::~InstallTracker() = default;

std::string InstallTracker::appsList() const {
  lang::Mutex::Lock lock(m_mutex);
  return m_appsList;
}

void InstallTracker::fetchTrackedApps(IdentityBase* identity) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Updating tracked apps list");
  try {
    FormData form;
    form.append("did", UniqueDeviceIdentifier::getIdentifier());
    AdsRequest request("gameList");
    request << FormDataBody(form);
    HttpCloudClient client;
    // The identity is dereferenced here, so callers must pass a non-null one that outlives this
    // blocking call.
    net::HttpResponse const response = client.post(*identity, request, IdentityBase::AccessTokenRetrievalMode(1), false);
    util::JSON reply;
    reply.parse(response.body);
    reply["ts"] = static_cast<long long>(std::time(nullptr));
    {
      // Stored before the list is rebuilt: a reply the list cannot be read from is kept too.
      util::RegistryAccessor accessor;
      accessor.registry()["ads"]["installTracker"] = reply;
      updateAppsList(reply);
    }
    // Posted after the registry accessor is gone, and skipped when parsing or rebuilding throws,
    // so listeners hear only of completed updates.
    lang::event::post(UPDATED);
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Tracked apps fetched and stored");
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Failed to fetch tracked apps: %s", e.what());
  }
}

void InstallTracker::updateAppsList(util::JSON const& reply) {
  lang::Ptr<pf::Launcher> launcher(new pf::Launcher);
  std::string list;
  // A count of zero skips the loop and replaces the old list with an empty one.
  int const count = reply.getInt("gameCount");
  for (int i = 0; i < count; ++i) {
    util::JSON const& game = reply.get("game_" + std::to_string(i));
    std::string const& name = game.getString("name");
    std::string const& scheme = game.getString("scheme");
    // With two entries of which only game_1 opens, the list is just that entry's name, without a
    // comma.
    if (!launcher->canOpenProgram(scheme + "://", std::string())) continue;
    if (!list.empty()) list += ",";
    list += name;
  }
  // Locked only for the swap: readers do not wait for the launcher checks, and an exception from a
  // bad entry leaves the old list in place.
  lang::Mutex::Lock lock(m_mutex);
  m_appsList = list;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Installed apps set to \"%s\"", list.c_str());
}

}  // namespace ads
}  // namespace vnt
