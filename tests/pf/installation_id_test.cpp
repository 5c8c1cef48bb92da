/*
 * Checks how the installation ID is made, found again and repaired in the registry file. A test
 * prepares the file's text or leaves it missing, asks for the ID, and compares the whole file
 * afterwards, so lost neighbours or stray keys show up as well. Further tests cover a disk that
 * refuses writes and a caller that already holds a registry accessor.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pf/InstallationID.h"
#include "UUIDPattern.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "support/RegistryFile.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::isUUIDText;
using testsupport::readRegistryFile;
using testsupport::writeRegistryFile;

// Deletes the file before each test, so that an ID stored by one test is not found by the next.
class InstallationIDTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(testsupport::registryPath().c_str()); }
};

TEST_F(InstallationIDTest, MadeOnceAndKeptInTheRegistryFile) {
  std::string const id = pf::getInstallationID();
  EXPECT_TRUE(isUUIDText(id)) << id;
  // On disk as soon as the call returns.
  EXPECT_EQ("{\"tarvix\":{\"installationID\":\"" + id + "\"}}", readRegistryFile());
  EXPECT_EQ(id, pf::getInstallationID());
  EXPECT_EQ(id, pf::getInstallationID());
}

TEST_F(InstallationIDTest, StoredStringIsReturnedUnchanged) {
  writeRegistryFile("{\"other\":1,\"tarvix\":{\"installationID\":\"legacy-id\"}}");
  // A stored string counts as the ID whatever its form: "legacy-id" is no UUID and is still
  // returned and left in place.
  EXPECT_EQ("legacy-id", pf::getInstallationID());
  EXPECT_EQ("{\"other\":1,\"tarvix\":{\"installationID\":\"legacy-id\"}}", readRegistryFile());
}

TEST_F(InstallationIDTest, NonStringValueIsReplacedAndNeighboursKept) {
  // One value of each JSON kind other than a string: number, object, null, array and boolean.
  char const* const values[] = {"5", "{\"a\":1}", "null", "[\"X\"]", "true"};
  for (char const* value : values) {
    SCOPED_TRACE(value);
    writeRegistryFile(std::string("{\"tarvix\":{\"keep\":7,\"installationID\":") + value + "}}");
    std::string const id = pf::getInstallationID();
    EXPECT_TRUE(isUUIDText(id)) << id;
    // "keep" was written first but comes back second. The expected text depends on the order in
    // which the registry writes its keys, not on the order in the input.
    EXPECT_EQ("{\"tarvix\":{\"installationID\":\"" + id + "\",\"keep\":7}}", readRegistryFile());
    // A second call finds the replacement and must not make another.
    EXPECT_EQ(id, pf::getInstallationID());
  }
}

TEST_F(InstallationIDTest, NullSectionBecomesAnObject) {
  writeRegistryFile("{\"tarvix\":null}");
  std::string const id = pf::getInstallationID();
  EXPECT_TRUE(isUUIDText(id)) << id;
  EXPECT_EQ("{\"tarvix\":{\"installationID\":\"" + id + "\"}}", readRegistryFile());
}

TEST_F(InstallationIDTest, SectionOfAnotherTypeIsLoggedAndReplaced) {
  writeRegistryFile("{\"tarvix\":\"text\"}");
  testsupport::LogCapture log;
  std::string const id = pf::getInstallationID();
  EXPECT_TRUE(isUUIDText(id)) << id;
  EXPECT_EQ("{\"tarvix\":{\"installationID\":\"" + id + "\"}}", readRegistryFile());
  // The null section of the previous test is not checked for a log line; a section holding real
  // data of another type is replaced with one.
  EXPECT_EQ(1u, log.startingWith("Registry section \"tarvix\" is no object").size());
  EXPECT_EQ(id, pf::getInstallationID());
}

TEST_F(InstallationIDTest, IdTheRegistryCannotKeepStaysTheSameAndIsStoredLater) {
  std::string first;
  std::string second;
  {
    // While this object lives the flushes fail. Both calls must still give one ID, which therefore
    // has to be kept somewhere other than the file.
    testsupport::FileSizeLimitZero fullDisk;
    testsupport::LogCapture log;  // the failed flushes
    first = pf::getInstallationID();
    second = pf::getInstallationID();
  }
  EXPECT_TRUE(isUUIDText(first)) << first;
  EXPECT_EQ(first, second);
  // With the limit gone, this call returns the same ID and also gets it into the file, as the next
  // check shows.
  EXPECT_EQ(first, pf::getInstallationID());
  EXPECT_EQ("{\"tarvix\":{\"installationID\":\"" + first + "\"}}", readRegistryFile());
}

TEST_F(InstallationIDTest, WorksInsideTheCallersOwnAccessor) {
  // The accessor stays open during the call, so getInstallationID() must neither block on it nor
  // work on a separate copy: its ID is visible through the outer accessor, and the caller's
  // unsaved "U" survives.
  util::RegistryAccessor outer;
  outer.registry()["id"]["accountUUID"] = std::string("U");
  std::string const id = pf::getInstallationID();
  EXPECT_TRUE(isUUIDText(id));
  EXPECT_EQ(id, outer.registry()["tarvix"].getString("installationID"));
  EXPECT_EQ("U", outer.registry()["id"].getString("accountUUID"));
}

}  // namespace
