/*
 * Lets eight threads ask for the installation ID with no registry file present, and checks that
 * they agree on one UUID, the same one that ends up on disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pf/InstallationID.h"
#include "UUIDPattern.h"
#include "support/RegistryFile.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

TEST(InstallationIDConcurrency, ThreadsRacingOnAnEmptyRegistryGetOneID) {
  std::remove(testsupport::registryPath().c_str());
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i) {
    // The index is copied because the loop changes it. Each thread writes its own element of a
    // vector that keeps its size, so no lock is needed.
    threads.emplace_back([&ids, i] { ids[i] = pf::getInstallationID(); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(testsupport::isUUIDText(ids[0])) << ids[0];
  for (std::string const& id : ids) EXPECT_EQ(ids[0], id);
  EXPECT_EQ("{\"tarvix\":{\"installationID\":\"" + ids[0] + "\"}}", testsupport::readRegistryFile());
}

}  // namespace
