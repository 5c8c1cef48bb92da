#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "io/AppDataFileLock.h"
#include "io/FolderRoots.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "support/RegistryFile.h"
#include "support/ThrowingLog.h"
#include "util/RegistryAccessor.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::readRegistryFile;
using testsupport::registryPath;
using testsupport::ThrowingLog;
using testsupport::writeRegistryFile;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(registryPath().c_str()); }
};

TEST_F(RegistryTest, NoFileGivesEmptyObjectAndTheFirstChangeCreatesASixteenBytePrivateFile) {
  {
    util::RegistryAccessor accessor;
    EXPECT_EQ(util::JSON::Object, accessor.registry().getType());
    EXPECT_EQ("{}", accessor.registry().toString(false));
  }
  EXPECT_NE(0, ::access(registryPath().c_str(), F_OK));  // nothing changed, nothing written
  {
    util::RegistryAccessor accessor;
    accessor.registry()["a"] = 1;
  }
  struct stat info;
  ASSERT_EQ(0, ::stat(registryPath().c_str(), &info));
  EXPECT_EQ(16, info.st_size);
  EXPECT_EQ(0600u, info.st_mode & 0777);
  EXPECT_EQ("{\"a\":1}", readRegistryFile());
}

TEST_F(RegistryTest, AccessorsThatOnlyReadWriteNothing) {
  writeRegistryFile("{\"cloud\":{\"k\":\"v\"},\"id\":{\"accountUUID\":\"U\"}}");
  std::string const bytes = testsupport::readFile(registryPath());
  {
    util::RegistryAccessor outer;
    EXPECT_EQ("v", outer.registry().get("cloud").getString("k"));
    util::RegistryAccessor nested;
    EXPECT_EQ("U", nested.registry().get("id").getString("accountUUID"));
    // A value set to what it already is changes nothing either.
    nested.registry()["cloud"]["k"] = std::string("v");
  }
  // Every write pads with fresh random bytes: the same bytes mean no write.
  EXPECT_EQ(bytes, testsupport::readFile(registryPath()));
}

TEST_F(RegistryTest, ValueSetByOneAccessorIsReadByTheNextThroughTheFile) {
  {
    util::RegistryAccessor accessor;
    accessor.registry()["tarvix"]["installationID"] = std::string("ABC");
  }
  EXPECT_EQ("{\"tarvix\":{\"installationID\":\"ABC\"}}", readRegistryFile());
  {
    util::RegistryAccessor accessor;
    EXPECT_EQ("ABC", accessor.registry()["tarvix"].getString("installationID"));
  }
  // The next outermost accessor starts from the file, not from memory.
  writeRegistryFile("{\"id\":{\"accountUUID\":\"U\"}}");
  util::RegistryAccessor accessor;
  EXPECT_FALSE(accessor.registry().has("tarvix"));
  EXPECT_EQ("U", accessor.registry()["id"].getString("accountUUID"));
}

TEST_F(RegistryTest, NestedAccessorsShareTheDocumentAndEachWritesTheFile) {
  {
    util::RegistryAccessor outer;
    outer.registry()["a"] = 1;
    {
      util::RegistryAccessor inner;  // same thread: no deadlock, no reload
      EXPECT_EQ(1, inner.registry().getInt("a"));
      EXPECT_EQ(&outer.registry(), &inner.registry());
      inner.registry()["b"] = 2;
    }
    EXPECT_EQ("{\"a\":1,\"b\":2}", readRegistryFile());
    outer.registry()["c"] = 3;
  }
  EXPECT_EQ("{\"a\":1,\"b\":2,\"c\":3}", readRegistryFile());
}

TEST_F(RegistryTest, CorruptFileIsLoggedAndReplaced) {
  std::string const prefix = "Registry load failed because the file seems to be corrupted";
  struct {
    char const* name;
    std::string content;  // raw file bytes; empty means "encrypt `plain`"
    std::string plain;
    std::string message;  // empty: compare the prefix and a parser message after ": "
  } const cases[] = {
      {"15 bytes", std::string(15, 'x'), "", prefix},
      {"not JSON", "", "this is not JSON", ""},
      {"array document", "", "[1,2]", prefix + ": the document is no object"},  // roots are containers
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content.empty()) {
      writeRegistryFile(c.plain);
    } else {
      testsupport::writeFile(registryPath(), c.content);
    }
    testsupport::LogCapture log;
    {
      util::RegistryAccessor accessor;
      EXPECT_EQ("{}", accessor.registry().toString(false));
      accessor.registry()["kept"] = true;
    }
    std::vector<testsupport::LogCapture::Record> const errors = log.errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("", errors[0].tag);
    EXPECT_EQ("RegistryAccessor", errors[0].function);
    if (!c.message.empty()) {
      EXPECT_EQ(c.message, errors[0].message);
    } else {
      ASSERT_GT(errors[0].message.size(), prefix.size() + 2);
      EXPECT_EQ(prefix + ": ", errors[0].message.substr(0, prefix.size() + 2));
    }
    EXPECT_EQ("{\"kept\":true}", readRegistryFile());
  }
}

TEST_F(RegistryTest, EmptyFileGivesNullThatMemberAccessTurnsIntoObject) {
  testsupport::writeFile(registryPath(), "");
  testsupport::LogCapture log;
  {
    util::RegistryAccessor accessor;
    EXPECT_EQ(util::JSON::Null, accessor.registry().getType());
    accessor.registry()["cloud"]["k"] = std::string("v");
  }
  EXPECT_TRUE(log.errors().empty());
  EXPECT_EQ("{\"cloud\":{\"k\":\"v\"}}", readRegistryFile());
}

TEST_F(RegistryTest, KnownSectionOfWrongTypeIsLoggedAndReplacedByAnEmptyOne) {
  writeRegistryFile(
      "{\"cloud\":\"x\",\"com.velko.wallet\":null,\"id\":[1],\"other\":5,\"tarvix\":{\"installationID\":\"A\"}}");
  testsupport::LogCapture log;
  {
    util::RegistryAccessor accessor;
    // What a secure-store write does: it must not throw on a damaged section.
    accessor.registry()["cloud"]["k"] = std::string("v");
  }
  std::vector<testsupport::LogCapture::Record> const errors = log.errors();
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ("Registry section \"id\" is no object, replaced by an empty one", errors[0].message);
  EXPECT_EQ("Registry section \"cloud\" is no object, replaced by an empty one", errors[1].message);
  // Null, what a lookup leaves, stays; a section no component owns is not looked at.
  EXPECT_EQ(
      "{\"cloud\":{\"k\":\"v\"},\"com.velko.wallet\":null,\"id\":{},\"other\":5,\"tarvix\":{\"installationID\":\"A\"}}",
      readRegistryFile());
}

TEST_F(RegistryTest, UnreadableFileIsLoggedAndNeverWrittenOver) {
  std::string const stored = "{\"cloud\":{\"VelkoIdentityRefreshToken\":\"R\"}}";
  struct {
    char const* name;
    bool asFolder;  // a folder where the file should be (unreadable even for root)
  } const cases[] = {{"mode 000", false}, {"a folder in its place", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.asFolder && ::geteuid() == 0) continue;  // permissions do not stop root
    std::filesystem::remove_all(registryPath());
    if (c.asFolder) {
      ASSERT_TRUE(std::filesystem::create_directory(registryPath()));
      testsupport::writeFile(registryPath() + "/inside", stored);
    } else {
      writeRegistryFile(stored);
      ASSERT_EQ(0, ::chmod(registryPath().c_str(), 0));
    }
    testsupport::LogCapture log;
    for (int i = 0; i < 2; ++i) {
      util::RegistryAccessor accessor;
      // Nothing of the file; only this process's own change, kept since the first.
      std::string const seen = accessor.registry().toString(false);
      EXPECT_TRUE(seen == "{}" || seen == "{\"cloud\":{\"VelkoIdentityRefreshToken\":\"kept\"}}") << seen;
      accessor.registry()["cloud"]["VelkoIdentityRefreshToken"] = std::string("kept");
      EXPECT_FALSE(accessor.write());
    }
    std::vector<testsupport::LogCapture::Record> const errors = log.errors();
    ASSERT_EQ(2u, errors.size());  // one per load, and no failed write
    EXPECT_EQ(0u, errors[0].message.find("Registry load failed, the file cannot be read and is left as it is: "))
        << errors[0].message;
    if (c.asFolder) {
      EXPECT_EQ(stored, testsupport::readFile(registryPath() + "/inside"));
      std::filesystem::remove_all(registryPath());
    } else {
      ASSERT_EQ(0, ::chmod(registryPath().c_str(), 0600));
      EXPECT_EQ(stored, readRegistryFile());
    }
  }
  // Once readable again, the registry is itself again, and the change kept
  // meanwhile is written over what the file holds.
  writeRegistryFile("{\"cloud\":{\"VelkoIdentityRefreshToken\":\"R\",\"other\":\"O\"}}");
  {
    util::RegistryAccessor accessor;
    accessor.registry()["id"]["accountUUID"] = std::string("U");
  }
  EXPECT_EQ("{\"cloud\":{\"VelkoIdentityRefreshToken\":\"kept\",\"other\":\"O\"},\"id\":{\"accountUUID\":\"U\"}}",
            readRegistryFile());
}

TEST_F(RegistryTest, UnicodeSurvivesWritingAndReading) {
  struct {
    char const* name;
    std::string value;
  } const cases[] = {
      {"emoji", "Ace \xF0\x9F\x8E\xAE"},                 // written as an escaped surrogate pair
      {"two-byte and three-byte", "\xC3\xA9\xE2\x82\xAC"},
      {"lone high surrogate", "a\xED\xA0\xBD" "b"},       // CESU-style bytes stay one unit each
      {"lone low surrogate", "\xED\xB8\x80"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    {
      util::RegistryAccessor accessor;
      accessor.registry()["cloud"]["name"] = c.value;
    }
    for (int round = 0; round < 2; ++round) {
      util::RegistryAccessor accessor;
      EXPECT_EQ(c.value, accessor.registry()["cloud"].getString("name"));
    }
  }
  // An escaped pair written by another program reads as the same character.
  writeRegistryFile("{\"cloud\":{\"name\":\"\\uD83C\\uDFAE\"}}");
  util::RegistryAccessor accessor;
  EXPECT_EQ("\xF0\x9F\x8E\xAE", accessor.registry()["cloud"].getString("name"));
}

TEST_F(RegistryTest, AChangeThatCannotBeWrittenIsKeptAndWrittenByTheNextAccessorThatCan) {
  writeRegistryFile("{\"old\":1}");
  std::string const folder = io::detail::appdataPath();
  std::string const missing = folder + "/missing";
  testsupport::LogCapture log;
  io::detail::setAppdataPath(missing);
  {
    util::RegistryAccessor accessor;
    EXPECT_EQ("{}", accessor.registry().toString(false));
    accessor.registry()["kept"]["a"] = 1;
    EXPECT_FALSE(accessor.holdsFileLock());
  }
  {
    util::RegistryAccessor accessor;  // the change shows while it waits
    EXPECT_EQ("{\"kept\":{\"a\":1}}", accessor.registry().toString(false));
  }
  io::detail::setAppdataPath(folder);
  EXPECT_TRUE(log.errors().empty());
  std::vector<testsupport::LogCapture::Record> const warnings = log.startingWith("Registry change kept");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(lang::log::PRIORITY_WARNING, warnings[0].priority);
  EXPECT_EQ("~RegistryAccessor", warnings[0].function);
  // Why it was kept, naming the lock file.
  EXPECT_EQ("Registry change kept in memory, to be written when the file's lock can be had: Failed to open " + missing +
                "/tarvix.registry.lock for locking, with errno 2 (" + std::strerror(ENOENT) + ")",
            warnings[0].message);
  EXPECT_EQ("{\"old\":1}", readRegistryFile());
  // Another process writes meanwhile: its values stay beside the kept change.
  writeRegistryFile("{\"kept\":{\"b\":2},\"old\":1,\"theirs\":3}");
  {
    util::RegistryAccessor accessor;  // only reads, yet writes what was kept
    EXPECT_TRUE(accessor.holdsFileLock());
    EXPECT_EQ("{\"kept\":{\"a\":1,\"b\":2},\"old\":1,\"theirs\":3}", accessor.registry().toString(false));
  }
  EXPECT_EQ("{\"kept\":{\"a\":1,\"b\":2},\"old\":1,\"theirs\":3}", readRegistryFile());
  // Written once: another process's later removal is not undone.
  writeRegistryFile("{\"old\":1}");
  util::RegistryAccessor accessor;
  EXPECT_EQ("{\"old\":1}", accessor.registry().toString(false));
}

TEST_F(RegistryTest, KeptChangesMergeValueByValueRemovalsIncluded) {
  writeRegistryFile("{\"a\":{\"x\":1,\"y\":2},\"b\":5}");
  std::string const folder = io::detail::appdataPath();
  io::detail::setAppdataPath(folder + "/missing");
  {
    util::RegistryAccessor accessor;
    EXPECT_EQ("{}", accessor.registry().toString(false));
  }
  io::detail::setAppdataPath(folder);
  {
    // Loaded under no lock from another folder: nothing kept yet. Now without
    // the file's lock on the real file, held by someone else.
    std::unique_ptr<io::AppDataFileLock> const other = io::AppDataFileLock::tryLock("tarvix.registry");
    ASSERT_TRUE(other != nullptr);
    util::RegistryAccessor accessor;
    EXPECT_FALSE(accessor.holdsFileLock());
    util::JSON& registry = accessor.registry();
    registry["a"].remove("x");
    registry["a"]["z"] = 3;
    registry.remove("b");
    registry["c"] = std::string("new");
    // A new object's null and empty members are values too.
    registry["e"]["n"] = util::JSON();
    registry["e"]["empty"] = util::JSON(std::map<std::string, util::JSON>());
    EXPECT_FALSE(accessor.write());
  }
  // Meanwhile the other writer changed other values and one of the same.
  writeRegistryFile("{\"a\":{\"x\":1,\"y\":20,\"z\":30},\"b\":5,\"d\":4}");
  {
    util::RegistryAccessor accessor;
    EXPECT_TRUE(accessor.write());
  }
  EXPECT_EQ("{\"a\":{\"y\":20,\"z\":3},\"c\":\"new\",\"d\":4,\"e\":{\"empty\":{},\"n\":null}}", readRegistryFile());
}

TEST_F(RegistryTest, AThrowingLogListenerNeitherLeavesTheRegistryLockedNorEndsTheProcess) {
  struct {
    char const* name;
    char const* record;
    ThrowingLog::Kind thrown;
  } const cases[] = {{"load, std", "Registry load failed", ThrowingLog::LENGTH_ERROR},
                     {"load, other", "Registry load failed", ThrowingLog::GAME_FAILURE},
                     {"flush, std", "Registry flush failed", ThrowingLog::LENGTH_ERROR},
                     {"flush, other", "Registry flush failed", ThrowingLog::GAME_FAILURE}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    bool const load = std::string(c.record) == "Registry load failed";
    if (load) testsupport::writeFile(registryPath(), "fifteen bytes!!");  // corrupt
    {
      testsupport::ThrowingLog throwing(c.record, c.thrown);
      std::unique_ptr<testsupport::FileSizeLimitZero> fullDisk;
      if (!load) fullDisk.reset(new testsupport::FileSizeLimitZero);
      {
        util::RegistryAccessor accessor;
        accessor.registry()[c.name] = 1;
      }
      EXPECT_TRUE(throwing.thrown());
    }
    if (load) {
      EXPECT_EQ("{\"" + std::string(c.name) + "\":1}", readRegistryFile());
    }
    // The file's lock is free again, and the next accessor loads afresh from the
    // file: the nesting count went back to zero.
    EXPECT_TRUE(io::AppDataFileLock::tryLock("tarvix.registry") != nullptr);
    writeRegistryFile("{\"other\":2}");
    {
      util::RegistryAccessor accessor;
      EXPECT_EQ(2, accessor.registry().get("other").getInt64());
      // The load's accessor wrote its change (over the corrupt file); the failed
      // flush's change was kept and shows now.
      if (!load) {
        EXPECT_EQ(1, accessor.registry().get(c.name).getInt64());
      }
    }
    std::remove(registryPath().c_str());
  }
}

TEST_F(RegistryTest, AWriteRemovesTheTemporariesOfKilledWriters) {
  for (char const* stale : {"tarvix.registry.tmp-Ab12Cd", "tarvix.registry.tmp-zzzzzz"})
    testsupport::writeFile(testsupport::appdata(stale), "partial");
  testsupport::writeFile(testsupport::appdata("tarvix.registry.tmp-other-file"), "not one");
  {
    util::RegistryAccessor accessor;  // only reads: touches nothing
  }
  EXPECT_EQ(0, ::access(testsupport::appdata("tarvix.registry.tmp-Ab12Cd").c_str(), F_OK));
  {
    util::RegistryAccessor accessor;
    accessor.registry()["a"] = 1;
  }
  EXPECT_NE(0, ::access(testsupport::appdata("tarvix.registry.tmp-Ab12Cd").c_str(), F_OK));
  EXPECT_NE(0, ::access(testsupport::appdata("tarvix.registry.tmp-zzzzzz").c_str(), F_OK));
  EXPECT_EQ(0, ::access(testsupport::appdata("tarvix.registry.tmp-other-file").c_str(), F_OK));
  std::remove(testsupport::appdata("tarvix.registry.tmp-other-file").c_str());
}

TEST_F(RegistryTest, WriteTellsWhetherTheFileHoldsTheDocument) {
  writeRegistryFile("{\"old\":1}");
  std::string const folder = io::detail::appdataPath();
  {
    util::RegistryAccessor accessor;
    EXPECT_TRUE(accessor.write());  // nothing changed
    accessor.registry()["kept"] = 1;
    EXPECT_TRUE(accessor.write());
    EXPECT_EQ("{\"kept\":1,\"old\":1}", readRegistryFile());
  }
  struct {
    char const* name;
    bool fullDisk;  // else no file lock (its file cannot be made)
  } const cases[] = {{"full disk", true}, {"no file lock", false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    {
      std::unique_ptr<testsupport::FileSizeLimitZero> fullDisk;
      if (c.fullDisk) fullDisk.reset(new testsupport::FileSizeLimitZero);
      if (!c.fullDisk) io::detail::setAppdataPath(folder + "/missing");
      util::RegistryAccessor accessor;
      accessor.registry()[c.name] = 1;
      EXPECT_FALSE(accessor.write());
      EXPECT_FALSE(accessor.write());
    }
    io::detail::setAppdataPath(folder);
    EXPECT_FALSE((c.fullDisk ? log.errors() : log.startingWith("Registry change kept")).empty());
    EXPECT_EQ("{\"kept\":1,\"old\":1}", readRegistryFile());
  }
  // Both are kept, and written by the next accessor that can.
  {
    util::RegistryAccessor accessor;
    EXPECT_TRUE(accessor.write());
  }
  EXPECT_EQ("{\"full disk\":1,\"kept\":1,\"no file lock\":1,\"old\":1}", readRegistryFile());
}

}  // namespace

namespace {

TEST_F(RegistryTest, AFileTooLargeToReadIsReplacedLikeACorruptOne) {
  // A damaged file past what a read can hold (a hole: no disk used) holds no
  // document: left in place, no write of this process or a later one would
  // ever be kept.
  writeRegistryFile("{\"old\":1}");
  std::string const file = io::detail::appdataPath() + "/tarvix.registry";
  std::filesystem::resize_file(file, (std::uintmax_t{1} << 32) + 10);
  testsupport::LogCapture log;
  {
    util::RegistryAccessor accessor;
    EXPECT_FALSE(accessor.registry().has("old"));
    accessor.registry()["kept"] = 1;
    EXPECT_TRUE(accessor.write());
  }
  EXPECT_FALSE(log.errors().empty());
  EXPECT_EQ("{\"kept\":1}", readRegistryFile());
}

}  // namespace
