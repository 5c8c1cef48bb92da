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

#include "io/FolderRoots.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "support/RegistryFile.h"
#include "util/RegistryAccessor.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::readRegistryFile;
using testsupport::registryPath;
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
      EXPECT_EQ("{}", accessor.registry().toString(false));
      accessor.registry()["cloud"]["VelkoIdentityRefreshToken"] = std::string("lost");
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
  // Once readable again, the registry is itself again.
  writeRegistryFile(stored);
  {
    util::RegistryAccessor accessor;
    accessor.registry()["id"]["accountUUID"] = std::string("U");
  }
  EXPECT_EQ("{\"cloud\":{\"VelkoIdentityRefreshToken\":\"R\"},\"id\":{\"accountUUID\":\"U\"}}", readRegistryFile());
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

TEST_F(RegistryTest, FailedFlushIsLoggedAndTheChangeIsLost) {
  writeRegistryFile("{\"old\":1}");
  std::string const folder = io::detail::appdataPath();
  std::string const missing = folder + "/missing";
  testsupport::LogCapture log;
  io::detail::setAppdataPath(missing);
  {
    util::RegistryAccessor accessor;
    EXPECT_EQ("{}", accessor.registry().toString(false));
    accessor.registry()["lost"] = 1;
  }
  io::detail::setAppdataPath(folder);
  std::vector<testsupport::LogCapture::Record> const errors = log.errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("~RegistryAccessor", errors[0].function);
  // Without the file's lock nothing is written (here the lock file cannot be made).
  EXPECT_EQ("Registry flush failed: Failed to open " + missing + "/tarvix.registry.lock for locking, with errno 2 (" +
                std::strerror(ENOENT) + ")",
            errors[0].message);
  util::RegistryAccessor accessor;
  EXPECT_EQ("{\"old\":1}", accessor.registry().toString(false));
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
      accessor.registry()["lost"] = 1;
      EXPECT_FALSE(accessor.write());
      EXPECT_FALSE(accessor.write());
    }
    io::detail::setAppdataPath(folder);
    EXPECT_FALSE(log.errors().empty());
    EXPECT_EQ("{\"kept\":1,\"old\":1}", readRegistryFile());
  }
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
