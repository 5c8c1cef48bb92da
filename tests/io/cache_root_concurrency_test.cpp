/*
 * Eight threads ask for the file cache path at the same moment, and each must get the same folder
 * below the application data root that was set before the first test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"
#include "io/FolderRoots.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

TEST(FolderRoots, ConcurrentFirstCallersSeeOneCacheRoot) {
  std::string const expected = io::detail::appdataPath() + "/Tarvix-Cache";
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = io::detail::fileCachePath(); });
  }
  for (std::thread& t : threads) t.join();
  for (std::string const& s : seen) EXPECT_EQ(expected, s);
}

}  // namespace
