#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vnt/Cloud.h"

// Internals of the application core shared between its files, with the seams that
// tests use to stand in for the platform and the clock.
namespace vnt {
namespace detail {

// What the platform says about where application data goes.
struct PlatformFolders {
  std::string bundleIdentifier;                 // the running program's name; may be empty
  std::vector<std::string> applicationSupport;  // most preferred first; may be empty
};

// The folder for `data` under `folders`, or false when the platform has no
// application-support folder.
bool chooseDataFolder(Cloud::AppMetaData const& data, PlatformFolders const& folders, std::string& folder);

// Replaces the platform's answers (null restores them) and forgets that the data
// folder was chosen, so that the next initDefaultPaths chooses again.
void setPlatformFoldersSource(PlatformFolders (*source)());
void resetDataFolderChoice();

// Replaces the clock of the update loop (null restores the monotonic clock) and sets
// the time of the previous update back to 0, as at load.
void setUpdateClock(int64_t (*clock)());
void resetUpdateClock();
// The update loop's clock now, in milliseconds (host's thread).
int64_t updateClockMillis();

// The web-view preload rule of vnt::Cloud::isWebViewPreloadEnabled for a model name.
bool webViewPreloadRule(std::string const& model);

// The game's log function, read once per record by the log bridge.
void setLogCallback(void (*callback)(char const*));
// Rethrows, once, the first exception the game's log function threw since the last
// call (host's thread, from vnt::Application::update).
void rethrowLogFailure();

}  // namespace detail
}  // namespace vnt
