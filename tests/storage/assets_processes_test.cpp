// Asset loads of two processes on one data folder, and a process that ends
// between replacing an asset's file and storing its hash: the stored hash must
// always be the one of the file on disk, or absent, so that no later load takes
// another version's file for current.
//
// This program stands in for rename() and flock() to stop a process at a step:
// a child replacing an asset's file ends there (_exit) or waits there for the
// parent's word, and the parent gives its word as soon as one of its own loads
// is kept waiting for the asset folder's lock.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/Pump.h"
#include "support/cloud/AssetService.h"
#include "support/cloud/CloudIdentity.h"
#include "vnt/Assets.h"
#include "vnt/Identity.h"
#include "vnt/storage/SecureStorage.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

// The file whose creation lets a paused child go on: set in the parent while
// one of its loads may wait for a child's lock.
std::string& releaseFile() {
  static std::string file;
  return file;
}
std::atomic<bool> s_releaseOnWait(false);

}  // namespace

extern "C" int rename(char const* from, char const* to) noexcept {
  using Rename = int (*)(char const*, char const*);
  static Rename const real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  int const result = real(from, to);
  if (result == 0 && std::strstr(to, "/assets_service/")) {
    std::string const step = testsupport::childVariable("VNT_TEST_AFTER_RENAME");
    std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
    if (step == "crash") _exit(0);
    if (step == "pause") {
      std::ofstream(folder + "/renamed");
      if (!testsupport::waitForFile(folder + "/go")) _exit(3);
    }
  }
  return result;
}

extern "C" int flock(int fd, int operation) noexcept {
  using Flock = int (*)(int, int);
  static Flock const real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  int const result = real(fd, operation);
  if (result != 0 && errno == EWOULDBLOCK && s_releaseOnWait.load()) {
    int const error = errno;
    char link[PATH_MAX] = {};
    std::string const fdPath = "/proc/self/fd/" + std::to_string(fd);
    ssize_t const length = ::readlink(fdPath.c_str(), link, sizeof link - 1);
    // Waiting for a lock of the asset folder, which only the paused child can hold.
    if (length > 0 && std::string(link, static_cast<size_t>(length)).find("assets_service") != std::string::npos)
      std::ofstream release(releaseFile());
    errno = error;
  }
  return result;
}

namespace {

using vnt::Assets;
using testcloud::AssetServiceState;

char const* const NAME = "pic.png";
// Two versions of one size: only the stored hash tells them apart.
std::string const kOld(4000, 'o');
std::string const kNew(4000, 'n');

struct Outcome {
  int successes = 0;
  int failures = 0;
  std::string message;
};

// Starts a load of NAME; `o` counts its answer.
void startLoad(Assets& assets, Outcome& o) {
  assets.load(
      {NAME}, [&o](std::map<std::string, std::string> const&) { ++o.successes; },
      [&o](std::vector<std::string> const&, std::vector<std::string> const&, Assets::ErrorCode,
           std::string const& message) {
        ++o.failures;
        o.message = message;
      },
      Assets::Progress());
}

// One load of NAME, run in a child process on the parent's folder and cloud,
// which stops after replacing the file as VNT_TEST_AFTER_RENAME says: "crash"
// ends the process there, "pause" waits for the parent's word.
TEST(AssetsProcessesChild, DISABLED_Loader) {
  std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
  ASSERT_FALSE(folder.empty());
  io::detail::setAppdataPath(folder);
  vnt::Identity identity(testsupport::childIdentityParams());
  testsupport::loginAuto(identity);
  Assets assets(&identity);
  Outcome o;
  startLoad(assets, o);
  ASSERT_TRUE(testsupport::pumpUntil([&o] { return o.successes + o.failures > 0; }));
  EXPECT_NE("crash", testsupport::childVariable("VNT_TEST_AFTER_RENAME")) << "the load ended without the crash";
  EXPECT_EQ(1, o.successes) << o.message;
}

class AssetsProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_assets.reset(new Assets(m_identity.get()));
    std::error_code ignored;
    std::filesystem::remove_all(assetFolder(), ignored);
    vnt::storage::SecureStorage().set(std::string("assets#") + NAME, "");
    for (char const* file : {"/renamed", "/go"}) std::filesystem::remove(folder() + file, ignored);
  }

  void TearDown() override {
    s_releaseOnWait = false;
    m_assets.reset();
    m_identity.reset();
  }

  static std::string folder() { return io::detail::appdataPath(); }
  static std::string assetFolder() { return folder() + "/assets_service/"; }

  // A child loading NAME on this folder and cloud, signed in to this test's account.
  std::unique_ptr<testsupport::ChildProcess> startChild(char const* afterRename) {
    std::vector<std::string> variables = testsupport::childIdentityVariables(m_cloud, testsupport::storedRefreshToken());
    variables.push_back("VNT_TEST_FOLDER=" + folder());
    variables.push_back("VNT_TEST_AFTER_RENAME=" + std::string(afterRename));
    return std::unique_ptr<testsupport::ChildProcess>(
        new testsupport::ChildProcess("AssetsProcessesChild.DISABLED_Loader", variables));
  }

  Outcome loadHere() {
    Outcome o;
    startLoad(*m_assets, o);
    EXPECT_TRUE(testsupport::pumpUntil([&o] { return o.successes + o.failures > 0; }));
    return o;
  }

  // The version the file on disk holds: "old", "new" or "neither".
  static std::string version() {
    std::string const bytes = testsupport::readFile(assetFolder() + NAME);
    return bytes == kOld ? "old" : bytes == kNew ? "new" : "neither";
  }

  // The stored hash is absent or the one of the bytes on disk.
  static void expectMatchingPair() {
    std::string const hash = vnt::storage::SecureStorage().get(std::string("assets#") + NAME);
    EXPECT_TRUE(hash.empty() || hash == "h-" + version()) << hash << " stored with the " << version() << " file";
  }

  AssetServiceState& service() { return testcloud::assetService(m_cloud); }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  std::unique_ptr<Assets> m_assets;
};

TEST_F(AssetsProcesses, CrashAfterReplacingTheFileLeadsToAFreshDownloadNotToAWrongPair) {
  service().add(m_cloud, NAME, kOld, "h-old");
  ASSERT_EQ(1, loadHere().successes);
  service().add(m_cloud, NAME, kNew, "h-new");
  ASSERT_TRUE(startChild("crash")->succeeded());
  EXPECT_EQ("new", version());
  expectMatchingPair();

  // The service goes back to the old version: it is downloaded again, not taken
  // from the new file under the old hash.
  service().add(m_cloud, NAME, kOld, "h-old");
  Outcome const o = loadHere();
  ASSERT_EQ(1, o.successes) << o.message;
  EXPECT_EQ("old", version());
  EXPECT_EQ("h-old", m_assets->getChecksum(NAME));
}

TEST_F(AssetsProcesses, TwoProcessesLoadingOneAssetLeaveAMatchingPair) {
  // The child replaces the file with the old version and waits before storing
  // its hash; meanwhile this process loads the new version.
  service().add(m_cloud, NAME, kOld, "h-old");
  std::unique_ptr<testsupport::ChildProcess> child = startChild("pause");
  ASSERT_TRUE(testsupport::waitForFile(folder() + "/renamed"));
  service().add(m_cloud, NAME, kNew, "h-new");
  releaseFile() = folder() + "/go";
  s_releaseOnWait = true;
  Outcome o;
  startLoad(*m_assets, o);
  // Either the load waits for the child's lock, which lets the child go on, or
  // it ends first and then the child goes on.
  ASSERT_TRUE(testsupport::pumpUntil([&o] { return o.successes + o.failures > 0; }));
  EXPECT_EQ(1, o.successes) << o.message;
  std::ofstream(folder() + "/go");
  ASSERT_TRUE(child->succeeded());
  s_releaseOnWait = false;
  expectMatchingPair();

  // Whatever the pair, a load now ends with the service's current version.
  Outcome const again = loadHere();
  ASSERT_EQ(1, again.successes) << again.message;
  EXPECT_EQ("new", version());
  EXPECT_EQ("h-new", m_assets->getChecksum(NAME));
}

}  // namespace
