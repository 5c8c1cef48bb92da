/*
 * Provides the Linux side of the platform folder functions: the running executable's file name as
 * the identifier, the user's data folder, and the creation of a folder path. Failed lookups come
 * back as an empty string or list, a failed creation as false.
 */
#include "core/PlatformFolders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace vnt {
namespace platform {

std::string bundleIdentifier() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long target without an error, so a result that fills the buffer is refused.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
  std::string path(buffer.data(), static_cast<size_t>(n));
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The home folder comes from the password database, never from the environment.
std::vector<std::string> applicationSupportFolders() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer is too small for the entry's strings; it doubles until it reaches 1
  // MiB.
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return {};
  std::string home(found->pw_dir);
  if (home.back() != '/') home.push_back('/');
  return {home + ".local/share"};
}

bool createFolders(std::string const& path) {
  if (path.empty()) return false;
  std::string::size_type pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    std::string const prefix = path.substr(0, pos);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported for a plain file, so the final path is checked to be a directory.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
}  // namespace vnt
