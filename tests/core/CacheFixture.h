#pragma once

// Shared pieces of the cache and avatar tests: a private application data folder
// for the test program, the frame pump, and helpers on the cache folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Pump.h"
#include "support/TempFolder.h"
#include "io/FolderRoots.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Application.h"
#include "vnt/ContentCache.h"

namespace profilestest {

using testsupport::pumpUntil;

// The full path of a name relative to the cache root.
inline std::string cachePath(std::string const& name) { return io::detail::fileCachePath() + "/" + name; }

inline void writeFileAt(std::string const& path, std::string const& content, int ageSeconds) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testsupport::writeFile(path, content);
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::seconds(ageSeconds));
}

// Records the announcements of one cache, in order (host's thread).
class Announcements {
 public:
  explicit Announcements(vnt::ContentCache& cache)
      : m_link(lang::event::listen(cache.downloadFinished, [this](std::string const& url, bool ok) {
          m_calls.emplace_back(url, ok);
        })) {}

  std::vector<std::pair<std::string, bool>> const& calls() const { return m_calls; }
  // Pumps until `count` announcements arrived.
  bool waitFor(size_t count) {
    return pumpUntil([&] { return m_calls.size() >= count; });
  }

 private:
  std::vector<std::pair<std::string, bool>> m_calls;
  lang::Ptr<lang::event::Link> m_link;
};

}  // namespace profilestest
