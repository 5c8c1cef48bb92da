// Several processes of one game on one data folder: each changes the registry
// (through the secure store) and one local store file at once; none may lose
// another's change or break another's write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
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

}  // namespace
