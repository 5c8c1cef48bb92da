#pragma once

#include <string>
#include <vector>

// The platform layer under the data folder choice (core/linux/ on Linux).
namespace vnt {
namespace platform {

// The name of the running application; empty when it cannot be told.
std::string bundleIdentifier();
// The user's application-support folders, most preferred first; empty when the
// user has none.
std::vector<std::string> applicationSupportFolders();
// Creates the folder and its missing parents, private to the user. False when the
// folder is not there afterwards.
bool createFolders(std::string const& path);

}  // namespace platform
}  // namespace vnt
