#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "io/FolderRoots.h"

namespace {

// Runs in a process of its own: the cache root is fixed on first use.
TEST(FolderRoots, CacheRootFixedBeforeAppDataFolderStaysRelative) {
  EXPECT_EQ(".", io::detail::appdataPath());
  EXPECT_EQ(".", io::detail::bundlePath());
  // "." joined with the name, normalised: relative to the working directory.
  EXPECT_EQ("Tarvix-Cache", io::detail::fileCachePath());
  testsupport::TempFolder folder;
  io::detail::setAppdataPath(folder.path());
  EXPECT_EQ(folder.path(), io::detail::appdataPath());
  EXPECT_EQ("Tarvix-Cache", io::detail::fileCachePath());
  io::detail::setAppdataPath(".");
}

}  // namespace
