// Several processes of one game on one data folder: each changes the registry
// (through the secure store) and one local store file at once; none may lose
// another's change or break another's write.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RegistryFile.h"
#include "support/TempFolder.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/storage/SecureStorage.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

char const* const STORE = "shared_store";
int const WRITERS = 3;
int const ROUNDS = 40;

std::string key(std::string const& writer, int round) { return "w" + writer + "-" + std::to_string(round); }

// One writer, run in a child process: every round sets a key of its own in the
// registry and in the store, and reads both without changing anything.
TEST(DataFolderProcesses, DISABLED_Writer) {
  char const* const folder = std::getenv("VNT_TEST_FOLDER");
  char const* const writer = std::getenv("VNT_TEST_WRITER");
  ASSERT_TRUE(folder && writer);
  io::detail::setAppdataPath(folder);
  testsupport::LogCapture log;
  for (int round = 0; round < ROUNDS; ++round) {
    vnt::storage::SecureStorage().set(key(writer, round), "r");
    {
      vnt::storage::LocalStorage store(STORE);
      util::JSON document;
      document.parse(store.content());
      document[key(writer, round)] = round;
      store.setContent(document.toString(false));
    }
    EXPECT_EQ("r", vnt::storage::SecureStorage().get(key(writer, round)));
    vnt::storage::LocalStorage reader(STORE);
  }
  EXPECT_TRUE(log.errors().empty()) << log.allText();
}

TEST(DataFolderProcesses, WritersOfOneFolderLoseNothing) {
  std::string const folder = io::detail::appdataPath();
  std::vector<std::unique_ptr<testsupport::ChildProcess>> writers;
  for (int w = 0; w < WRITERS; ++w)
    writers.emplace_back(new testsupport::ChildProcess(
        "DataFolderProcesses.DISABLED_Writer", {"VNT_TEST_FOLDER=" + folder, "VNT_TEST_WRITER=" + std::to_string(w)}));
  for (auto& writer : writers) ASSERT_TRUE(writer->succeeded());

  util::RegistryAccessor registry;
  vnt::storage::LocalStorage store(STORE);
  util::JSON document;
  document.parse(store.content());
  int missing = 0;
  for (int w = 0; w < WRITERS; ++w) {
    for (int round = 0; round < ROUNDS; ++round) {
      std::string const name = key(std::to_string(w), round);
      missing += !registry.registry()["cloud"].has(name);
      missing += !document.has(name);
    }
  }
  EXPECT_EQ(0, missing) << "of " << 2 * WRITERS * ROUNDS << " values";
  for (auto const& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

// Takes the registry file's lock, writes a value under it, then stops itself
// (as Ctrl-Z or a debugger would) with the lock held until it is continued.
TEST(DataFolderProcesses, DISABLED_StoppedHolder) {
  std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
  ASSERT_FALSE(folder.empty());
  io::detail::setAppdataPath(folder);
  util::RegistryAccessor accessor;
  ASSERT_TRUE(accessor.holdsFileLock());
  accessor.registry()["cloud"]["holder"] = std::string("h");
  ASSERT_TRUE(accessor.write());
  testsupport::writeFile(folder + "/holder.tmp", std::to_string(::getpid()));
  std::filesystem::rename(folder + "/holder.tmp", folder + "/holder.pid");
  ::raise(SIGSTOP);
}

TEST(DataFolderProcesses, WritesMetByALockHeldByAStoppedProcessAreKeptAndWrittenOnceItIsReleased) {
  std::string const folder = io::detail::appdataPath();
  testsupport::ChildProcess holder("DataFolderProcesses.DISABLED_StoppedHolder", {"VNT_TEST_FOLDER=" + folder});
  ASSERT_TRUE(testsupport::waitForFile(folder + "/holder.pid"));
  pid_t const pid = std::stoi(testsupport::readFile(folder + "/holder.pid"));
  testsupport::LogCapture log;
  int const WRITES = 20;
  std::chrono::steady_clock::duration longest{};
  // Each access on the host's thread, timed.
  auto const timed = [&longest](std::function<void()> const& access) {
    auto const start = std::chrono::steady_clock::now();
    access();
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
  };
  for (int i = 0; i < WRITES; ++i) {
    std::string const name = "kept-" + std::to_string(i);
    // The caller can tell it is not stored yet.
    timed([&name] { EXPECT_FALSE(vnt::storage::SecureStorage().setStored(name, "v")); });
    // Kept, and seen by this process meanwhile; the holder's value is read
    // without the lock.
    timed([&name] { EXPECT_EQ("v", vnt::storage::SecureStorage().get(name)); });
    timed([] { EXPECT_EQ("h", vnt::storage::SecureStorage().get("holder")); });
  }
  // A few milliseconds of waiting per access, never the holder's time: a wide
  // margin for a loaded machine under sanitizers, far below the lock's wait.
  EXPECT_LT(longest, std::chrono::milliseconds(200));
  std::cout << "longest access with the lock held elsewhere: "
            << std::chrono::duration_cast<std::chrono::microseconds>(longest).count() << " us\n";
  EXPECT_FALSE(log.startingWith("Registry change kept in memory").empty());
  EXPECT_TRUE(log.errors().empty()) << log.allText();

  ASSERT_EQ(0, ::kill(pid, SIGCONT));
  ASSERT_TRUE(holder.succeeded());
  {
    util::RegistryAccessor accessor;
    EXPECT_TRUE(accessor.holdsFileLock());
  }
  util::JSON document;
  document.parse(testsupport::readRegistryFile());
  EXPECT_EQ("h", document["cloud"].getString("holder"));
  int missing = 0;
  for (int i = 0; i < WRITES; ++i) missing += !document["cloud"].has("kept-" + std::to_string(i));
  EXPECT_EQ(0, missing) << "of " << WRITES;
}

// Writes the registry flat out, a large value each time, until it is killed.
TEST(DataFolderProcesses, DISABLED_EndlessWriter) {
  std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
  ASSERT_FALSE(folder.empty());
  io::detail::setAppdataPath(folder);
  std::string const large(256 * 1024, 'x');
  for (int round = 0;; ++round) {
    {
      util::RegistryAccessor accessor;
      accessor.registry()["cloud"]["large"] = large + std::to_string(round);
    }
    if (round == 0) testsupport::writeFile(folder + "/writer.started", "");
  }
}

TEST(DataFolderProcesses, TemporariesOfKilledWritersAreGoneAfterTheNextWrite) {
  std::string const folder = io::detail::appdataPath();
  auto const temporaries = [&folder] {
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
      count += entry.path().filename().string().compare(0, 20, "tarvix.registry.tmp-") == 0;
    return count;
  };
  // One that a kill surely left, beside whatever the kills below leave: the
  // first writer removes it.
  testsupport::writeFile(folder + "/tarvix.registry.tmp-k1ll3d", "partial");
  int const KILLS = 12;
  for (int k = 0; k < KILLS; ++k) {
    std::remove((folder + "/writer.started").c_str());
    testsupport::ChildProcess writer("DataFolderProcesses.DISABLED_EndlessWriter", {"VNT_TEST_FOLDER=" + folder});
    ASSERT_TRUE(testsupport::waitForFile(folder + "/writer.started"));
    // Its destructor kills it (SIGKILL) in the middle of its writing.
  }
  EXPECT_NE(0, ::access((folder + "/tarvix.registry.tmp-k1ll3d").c_str(), F_OK));
  // Every writer removed what the one before it left: the count stays bounded.
  int const left = temporaries();
  EXPECT_LE(left, 1);
  std::cout << "temporaries left by " << KILLS << " kills: " << left << "\n";
  testsupport::writeFile(folder + "/tarvix.registry.tmp-k1ll3d", "partial");
  vnt::storage::SecureStorage().set("after", "kills");
  EXPECT_EQ(0, temporaries());
  EXPECT_EQ("kills", vnt::storage::SecureStorage().get("after"));
}

}  // namespace
