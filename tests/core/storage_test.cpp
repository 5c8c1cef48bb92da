/*
 * Checks what is kept on disk between runs: an encrypted store file, and strings and an account
 * UUID held in the registry file. The store tests write through one object and read back through
 * another, or look at the raw file, so that content cached in memory cannot hide a bad save. They
 * share one store name, which the fixture clears before each test. The registry tests reset the
 * registry first, then compare what the functions return with what the file holds. Both groups
 * also cover damaged data and failing writes, where the code must fall back to a usable value or
 * report a fixed message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "pf/InstallationID.h"
#include "util/AES.h"
#include "util/RegistryAccessor.h"
#include "vnt/AccountUUID.h"
#include "vnt/BuildSettings.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/storage/SecureStorage.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using namespace std::string_literals;
using testsupport::appdata;
using testsupport::readFile;
using testsupport::writeFile;
using vnt::storage::LocalStorage;

// Turns each pair of hex digits into one byte, so "0a" becomes 10. The bound i + 1 < size skips an
// odd last digit, and AES-256 needs 64 digits for its 32 bytes.
std::vector<unsigned char> storeKey() {
  std::string const hex = VNT_LOCAL_STORE_KEY;
  std::vector<unsigned char> key;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    key.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return key;
}

class LocalStorageTest : public ::testing::Test {
 protected:
  // Uses remove_all because one test leaves a folder at the store's path, and because a missing
  // path is no error. The ".tmp" neighbour is cleared as well.
  void SetUp() override {
    std::filesystem::remove_all(appdata(m_name));
    std::filesystem::remove_all(appdata(m_name + ".tmp"));
  }
  std::string path() const { return appdata(m_name); }
  std::string const m_name = "cirrant_test_store";
};

TEST_F(LocalStorageTest, MissingFileGivesEmptyContentAndUnsetStoreWritesNothing) {
  EXPECT_FALSE(LocalStorage::exists(m_name));
  {
    LocalStorage store(m_name);
    EXPECT_EQ("", store.content());
    store.save();  // never set: nothing to write
  }
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(LocalStorageTest, ContentRoundTripsThroughTheEncryptedFile) {
  // The s suffix keeps the zero byte inside the text; a plain literal would end there. The text is
  // 32 bytes, exactly two AES blocks.
  std::string const text = "{\"friends\":[1,2,3],\"zero\":\"a\0b\"}"s;
  {
    LocalStorage store(m_name);
    store.setContent(text);
  }  // saved by the destructor
  ASSERT_TRUE(LocalStorage::exists(m_name));
  std::string const cipher = readFile(path());
  EXPECT_EQ(0u, cipher.size() % 16);
  // Padding adds at least one byte even when the text already fills its blocks, so these 32 bytes
  // must become 48 or more.
  EXPECT_GT(cipher.size(), text.size());
  EXPECT_EQ(std::string::npos, cipher.find("friends"));

  // The file is AES-256-CBC with a zero IV under the build's store key.
  std::vector<unsigned char> plain;
  util::AES aes(storeKey(), util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_RANDOM);
  ASSERT_TRUE(aes.decrypt(std::vector<unsigned char>(cipher.begin(), cipher.end()), plain));
  EXPECT_EQ(text, std::string(plain.begin(), plain.end()));

  // A new object has to load the file, while the first one could have answered from memory.
  LocalStorage again(m_name);
  EXPECT_EQ(text, again.content());
}

// Setting empty text differs from never setting any: a file is written, but with no bytes at all,
// not even a block of padding. It reads back as empty without counting as damaged.
TEST_F(LocalStorageTest, EmptyTextWritesAnEmptyFile) {
  {
    LocalStorage store(m_name);
    store.setContent("");
  }
  ASSERT_TRUE(std::filesystem::exists(path()));
  EXPECT_EQ(0u, std::filesystem::file_size(path()));
  EXPECT_EQ("", LocalStorage(m_name).content());
}

TEST_F(LocalStorageTest, UndecryptableFilesGiveEmptyContentAndAnErrorRecord) {
  // Whole blocks whose last plain byte is an impossible pad count.
  std::vector<unsigned char> block(16, 'p');
  // The last plain byte gives the pad count, and 0x20 = 32 is more than a 16-byte block can hold.
  // Encrypting without padding keeps this byte as the final one, so decryption succeeds and only
  // the pad check can reject it.
  block[15] = 0x20;
  std::vector<unsigned char> cipher;
  util::AES(storeKey(), util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_NOPAD).encrypt(block, cipher);
  // The two files fail at different steps: 17 bytes cannot be split into blocks, while the other
  // has a valid length and a wrong pad count. Both must give the same single error record.
  std::string const files[] = {std::string(17, 'x'),  // a length that is not a multiple of 16
                               std::string(cipher.begin(), cipher.end())};
  for (std::string const& file : files) {
    writeFile(path(), file);
    testsupport::LogCapture log;
    EXPECT_EQ("", LocalStorage(m_name).content());
    std::vector<testsupport::LogCapture::Record> const errors = log.errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Local store " + m_name + " is corrupted, read as empty", errors[0].message);
  }
}

// A file too large for a read (sparse here) is damaged, as no save writes one:
// read as empty, then replaced by the next save instead of refusing every load.
TEST_F(LocalStorageTest, AFileTooLargeToReadIsCorruptedAndReplacedBySave) {
  // The file is created first because resize_file works only on an existing one.
  writeFile(path(), "");
  // The size, 2^31 + 16 = 2147483664 bytes, is a multiple of 16, so a check for whole blocks alone
  // would let it through.
  std::filesystem::resize_file(path(), (std::uintmax_t{1} << 31) + 16);
  {
    testsupport::LogCapture log;
    LocalStorage store(m_name);
    EXPECT_EQ("", store.content());
    std::vector<testsupport::LogCapture::Record> const errors = log.errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Local store " + m_name + " is corrupted, read as empty", errors[0].message);
    store.setContent("kept");
    store.save();
  }
  // "kept" needs a single 16-byte block, so a size below 64 shows that the huge file was replaced
  // and not overwritten in place.
  EXPECT_LT(std::filesystem::file_size(path()), 64u);
  EXPECT_EQ("kept", LocalStorage(m_name).content());
}

// With a fixed key and a zero IV, equal plain bytes would always encrypt to equal files. Here 10
// bytes of text leave 6 of padding, of which the last is the count, so the two saves can differ
// only through the 5 random ones.
TEST_F(LocalStorageTest, SavesPadWithFreshRandomBytes) {
  LocalStorage store(m_name);
  store.setContent("ten chars!");
  store.save();
  std::string const first = readFile(path());
  store.save();  // the changed flag stays set
  std::string const second = readFile(path());
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);
}

TEST_F(LocalStorageTest, UnreadableAndUnwritableFilesReportTheirMessages) {
  std::filesystem::create_directories(path());  // a folder where the file should be
  try {
    // Loading happens in the constructor, so the exception leaves from here and no object exists
    // afterwards.
    LocalStorage store(m_name);
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("LocalStorageImpl: file could not be loaded.", e.what());
  }

  // Construction succeeds although the folder is missing, because a file that does not exist reads
  // as empty. Only the save has to fail.
  LocalStorage store("no-such-folder/store");
  store.setContent("x");
  try {
    store.save();
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("LocalStorageImpl: file could not be saved.", e.what());
  }
  // The destructor's save fails the same way and swallows it.
}

class RegistryBackedTest : public ::testing::Test {
 protected:
  // The registry outlives a single test, so without this reset a value stored by one would be
  // found by the next.
  void SetUp() override { cloudtest::resetRegistry(); }
};

TEST_F(RegistryBackedTest, SecureStorageKeepsStringsInTheCloudSection) {
  vnt::storage::SecureStorage store;
  EXPECT_EQ("", store.get("never-set"));
  store.set("VelkoIdentityRefreshToken", "r-1");
  // Read through a second object, so the value must come from the shared registry and not from the
  // first object.
  EXPECT_EQ("r-1", vnt::storage::SecureStorage().get("VelkoIdentityRefreshToken"));
  EXPECT_EQ("{\"cloud\":{\"VelkoIdentityRefreshToken\":\"r-1\"}}", testsupport::readRegistryFile());
  store.set("VelkoIdentityRefreshToken", "");
  EXPECT_EQ("", store.get("VelkoIdentityRefreshToken"));

  // The file is written directly to create states that set never produces: a number where a string
  // belongs, then a whole section that is plain text. Both read as empty text instead of throwing.
  testsupport::writeRegistryFile("{\"cloud\":{\"n\":5,\"s\":\"text\"},\"other\":1}");
  EXPECT_EQ("", store.get("n"));  // not a string
  EXPECT_EQ("text", store.get("s"));
  testsupport::writeRegistryFile("{\"cloud\":\"flat\"}");
  EXPECT_EQ("", store.get("s"));
  // A section of the wrong type is replaced, not thrown on every later call.
  testsupport::writeRegistryFile("{\"cloud\":[1]}");
  store.set("VelkoIdentityRefreshToken", "r-2");
  EXPECT_EQ("r-2", store.get("VelkoIdentityRefreshToken"));
}

// With nothing stored, the first call takes the installation ID and saves it under id/accountUUID,
// so the second call and a direct look at the registry agree with it.
TEST_F(RegistryBackedTest, AccountUUIDStartsAsTheInstallationId) {
  std::string const uuid = vnt::getAccountUUID();
  EXPECT_EQ(pf::getInstallationID(), uuid);
  EXPECT_EQ(uuid, vnt::getAccountUUID());
  util::RegistryAccessor accessor;
  EXPECT_EQ(uuid, accessor.registry()["id"]["accountUUID"].getString());
}

TEST_F(RegistryBackedTest, NewAccountUUIDReplacesItAndIsLogged) {
  std::string const installation = vnt::getAccountUUID();
  cloudtest::LogRecords log;
  vnt::generateNewAccountUUID();
  std::string const fresh = vnt::getAccountUUID();
  EXPECT_NE(installation, fresh);
  // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(36u, fresh.size());
  EXPECT_EQ(1u, log.containing("ACCOUNTUUID|Generating New Account UUID : " + fresh).size());
}

TEST_F(RegistryBackedTest, NewAccountUUIDTheRegistryCannotKeepWinsAndIsStoredLater) {
  std::string const previous = vnt::getAccountUUID();
  std::string fresh;
  {
    // While this object lives, registry writes fail, so the new UUID can exist only in memory.
    // Reading it twice inside the scope shows that it is remembered and not generated anew on each
    // call.
    testsupport::FileSizeLimitZero fullDisk;
    cloudtest::LogRecords log;  // the failed writes
    vnt::generateNewAccountUUID();
    // Not the previous account's UUID, which the file still holds.
    fresh = vnt::getAccountUUID();
    EXPECT_EQ(fresh, vnt::getAccountUUID());
  }
  EXPECT_NE(previous, fresh);
  EXPECT_EQ(36u, fresh.size());
  // This call comes after writing works again and gives the code its chance to store the UUID. It
  // must stay ahead of the accessor below, which reads the file.
  EXPECT_EQ(fresh, vnt::getAccountUUID());
  util::RegistryAccessor accessor;  // reloads the file
  EXPECT_EQ(fresh, accessor.registry()["id"]["accountUUID"].getString());
}

TEST_F(RegistryBackedTest, AccountUUIDOfAnotherKindIsRepaired) {
  for (char const* value : {"5", "null", "{\"a\":1}", "[1]"}) {
    SCOPED_TRACE(value);
    // Each value is valid JSON but not a string, so it cannot serve as a UUID. The repair must put
    // the installation ID in its place and leave the neighbouring "keep" entry alone.
    testsupport::writeRegistryFile(std::string("{\"id\":{\"accountUUID\":") + value + ",\"keep\":1}}");
    std::string const uuid = vnt::getAccountUUID();
    EXPECT_EQ(pf::getInstallationID(), uuid);
    util::RegistryAccessor accessor;
    EXPECT_EQ(1, accessor.registry()["id"]["keep"].getInt());
  }
}

}  // namespace
