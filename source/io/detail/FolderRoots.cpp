#include "io/FolderRoots.h"

#include <atomic>
#include <mutex>

#include "io/PathName.h"

namespace io {
namespace detail {

namespace {

char const* const sm_defaultCacheName = "Tarvix-Cache";

// The roots are never destroyed: a released service's worker may still open a file
// while the process exits.
std::string& appdataRoot() {
  static std::string* const sm_appdataPath = new std::string(".");
  return *sm_appdataPath;
}

std::string& bundleRoot() {
  static std::string* const sm_bundlePath = new std::string(".");
  return *sm_bundlePath;
}

// The cache root is filled once under a lock; the flag lets later readers skip it.
struct CacheRoot {
  std::mutex mutex;
  std::atomic<bool> ready{false};
  std::string path;
};

CacheRoot& cacheRoot() {
  static CacheRoot* const sm_fileCachePath = new CacheRoot;
  return *sm_fileCachePath;
}

}  // namespace

std::string const& appdataPath() { return appdataRoot(); }

void setAppdataPath(std::string const& path) { appdataRoot() = path; }

std::string const& fileCachePath() {
  CacheRoot& root = cacheRoot();
  if (!root.ready.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(root.mutex);
    if (root.path.empty()) root.path = PathName(appdataPath(), sm_defaultCacheName).toString();
    root.ready.store(true, std::memory_order_release);
  }
  return root.path;
}

void setFileCachePath(std::string const& path) {
  CacheRoot& root = cacheRoot();
  std::lock_guard<std::mutex> lock(root.mutex);
  root.path = path;
  root.ready.store(!path.empty(), std::memory_order_release);
}

std::string const& bundlePath() { return bundleRoot(); }

void setBundlePath(std::string const& path) { bundleRoot() = path; }

}  // namespace detail
}  // namespace io
