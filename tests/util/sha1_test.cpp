/*
 * Checks the one-shot `util::SHA1::hash` and the incremental `CSHA1` against fixed digests and
 * against OpenSSL, across message lengths, piece sizes and both compression paths. Most digests
 * are compared as upper-case Base16 text, which the helpers return. A `CSHA1` context is fed by
 * `Update` or `HashFile`, closed by `Final`, and only then read; `Reset` comes before a second
 * message. Forcing the portable path is a setting outside any context, so the test that changes it
 * also puts it back.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Hex.h"
#include "support/TempFolder.h"
#include "core/crypto/SHA1.h"
#include "source/util/Sha1Compress.h"
#include "util/BaseN.h"
#include "util/SHA1.h"

using codecs_test::patternBytes;
using vnt::crypto::CSHA1;

namespace {

// The digest is 40 upper-case hex digits, since it is compared as text with Base16 output.
struct KnownAnswer {
  std::string message;
  char const* digest;
};

// FIPS 180-4 examples, and messages around the padding boundary: from 56 bytes
// left over the length spills into an extra block.
std::vector<KnownAnswer> const& knownAnswers() {
  // Static, so the million-byte message is built once and the returned reference stays valid.
  // Padding adds one marker byte and an 8-byte length to 64-byte blocks: 55 + 1 + 8 = 64 just fits
  // one block, 56 + 1 + 8 = 65 needs a second.
  static std::vector<KnownAnswer> const rows = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "A49B2446A02C645BF419F995B67091253A04A259"},
      {std::string(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
      {std::string(56, 'a'), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
      {std::string(63, 'a'), "03F09F5B158A7A8CDAD920BDDC29B81C18A551F5"},
      {std::string(64, 'a'), "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
      {std::string(65, 'a'), "11655326C708D70319BE2610E8A57D9A5B959D3B"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  return rows;
}

// Hashes the message in steps of `piece` bytes, the last one cut to what is left: 65 bytes in
// pieces of 64 give updates of 64 and 1. An empty message makes no update at all. `piece` must not
// be 0, or the loop would not advance.
std::string incremental(std::string const& message, size_t piece) {
  CSHA1 sha;
  auto const* p = reinterpret_cast<unsigned char const*>(message.data());
  for (size_t done = 0; done < message.size(); done += piece)
    sha.Update(p + done, std::min(piece, message.size() - done));
  sha.Final();
  unsigned char digest[20];
  sha.GetHash(digest);
  // The length is given because a digest may contain zero bytes.
  return util::Base16::encode(std::string(reinterpret_cast<char*>(digest), 20));
}

std::string openSslSha1(std::vector<unsigned char> const& data) {
  unsigned char digest[20];
  ::SHA1(data.data(), data.size(), digest);
  return util::Base16::encode(std::string(reinterpret_cast<char*>(digest), 20));
}

// Owns a file on disk for its own lifetime: written and closed in the constructor, so that it can
// be opened by path, and unlinked in the destructor.
class TempFile {
 public:
  explicit TempFile(std::string const& content) {
    // A writable array, because mkstemp puts the final name over the X's; the path is copied only
    // after that.
    char name[] = "/tmp/vnt_sha1_XXXXXX";
    int const fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    m_path = name;
  }
  ~TempFile() { unlink(m_path.c_str()); }
  char const* path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

}  // namespace

TEST(Sha1, OneShotAndIncrementalGiveFipsDigests) {
  for (auto const& r : knownAnswers()) {
    SCOPED_TRACE(r.message.size());
    EXPECT_EQ(util::SHA1::hash(r.message), r.digest);
    EXPECT_EQ(util::SHA1::hash(std::vector<unsigned char>(r.message.begin(), r.message.end())), r.digest);
    EXPECT_EQ(util::SHA1::hash(std::vector<char>(r.message.begin(), r.message.end())), r.digest);
    // Sizes next to the 64-byte block make updates end just before, on and just after a block's
    // end, so bytes held over between calls are tested too.
    for (size_t piece : {1, 7, 63, 64, 65, 8000}) EXPECT_EQ(incremental(r.message, piece), r.digest) << piece;
  }
  EXPECT_EQ(util::SHA1::hash(std::vector<unsigned char>()), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(util::SHA1::hash(nullptr, 0), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// Every length runs on the CPU's SHA instructions (where this machine has them)
// and on the portable code, forced; long inputs also start off word alignment.
TEST(Sha1, AgreesWithOpenSslOnRandomInputsOfManyLengthsOnEveryPath) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : (util::sha1::hardwareAvailable() ? "SHA extensions" : "portable (only)"));
    util::sha1::forcePortable(portable);
    // Takes each length up to 200, then steps of 97, the last being 2043.
    for (size_t length = 0; length < 2100; length += (length < 200 ? 1 : 97)) {
      SCOPED_TRACE(length);
      auto const data = patternBytes(length, unsigned(length) + 3);
      std::string const expected = openSslSha1(data);
      ASSERT_EQ(util::SHA1::hash(data), expected);
      // Pieces run from 1 to 70 bytes, on both sides of a block: length 69 is fed in one piece of
      // 70, length 70 byte by byte.
      ASSERT_EQ(incremental(std::string(data.begin(), data.end()), 1 + length % 70), expected);
    }
    // Fixed seeds let a failing case be repeated; the two paths get different lengths.
    std::mt19937 random(portable ? 7 : 8);
    for (int i = 0; i < 20; ++i) {
      size_t const length = std::uniform_int_distribution<size_t>(2100, 150000)(random);
      size_t const offset = 1 + i % 7;
      SCOPED_TRACE(testing::Message() << length << " bytes at offset " << offset);
      // Made longer by `offset`, so that `length` bytes remain after the skipped start. `part`
      // copies those bytes for OpenSSL, while the one-shot hash reads them in place.
      auto const data = patternBytes(length + offset, unsigned(length));
      std::vector<unsigned char> const part(data.begin() + std::ptrdiff_t(offset), data.end());
      std::string const expected = openSslSha1(part);
      ASSERT_EQ(util::SHA1::hash(data.data() + offset, int(length)), expected);
      ASSERT_EQ(incremental(std::string(part.begin(), part.end()), 4096 + 3 * size_t(i)), expected);
    }
  }
  util::sha1::forcePortable(false);
}

TEST(Sha1, ContextCanBeReusedAfterReset) {
  CSHA1 sha;
  auto const* abc = reinterpret_cast<unsigned char const*>("abc");
  sha.Update(abc, 3);
  sha.Final();
  // Without a fresh start the second "abc" would not be hashed as a message of its own.
  sha.Reset();
  sha.Update(abc, 1);
  sha.Update(abc + 1, 1);
  sha.Update(abc + 2, 1);
  sha.Final();
  // Must begin as an empty string, because the report is appended to what the buffer holds.
  char report[128] = "";
  sha.ReportHash(report, CSHA1::REPORT_HEX);
  EXPECT_STREQ(report, "a9 99 3e 36 47 06 81 6a ba 3e 25 71 78 50 c2 6c 9c d0 d8 9d");
}

TEST(Sha1, ReportHashAppendsTextOrReportsAnUnknownType) {
  CSHA1 sha;
  sha.Update(reinterpret_cast<unsigned char const*>("abc"), 3);
  sha.Final();

  char report[128] = "SHA1: ";
  sha.ReportHash(report, 0);
  EXPECT_STREQ(report, "SHA1: a9 99 3e 36 47 06 81 6a ba 3e 25 71 78 50 c2 6c 9c d0 d8 9d");

  char digits[128] = "";
  // Type 1 writes the bytes in decimal without padding: a9 becomes 169, and 06 becomes 6.
  sha.ReportHash(digits, 1);
  EXPECT_STREQ(digits, "169 153 62 54 71 6 129 106 186 62 37 113 120 80 194 108 156 208 216 157");

  // An unknown type replaces the buffer's text instead of appending, so "keep" is gone.
  char error[128] = "keep";
  sha.ReportHash(error, 2);
  EXPECT_STREQ(error, "Error: Unknown report type!");

  sha.ReportHash(nullptr, 0);  // ignored
}

TEST(Sha1, GetSha1ReturnsTheRawDigest) {
  std::string const digest = CSHA1::getSHA1("abc");
  ASSERT_EQ(digest.size(), 20u);
  EXPECT_EQ(util::Base16::encode(digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Sha1, HashFileFeedsExactlyTheFileBytes) {
  // 8000-byte read blocks: sizes on both sides of one and two blocks.
  for (size_t size : {0, 1, 7999, 8000, 8001, 16000, 20000}) {
    SCOPED_TRACE(size);
    auto const data = patternBytes(size, unsigned(size));
    TempFile file(std::string(data.begin(), data.end()));
    CSHA1 sha;
    ASSERT_TRUE(sha.HashFile(file.path()));
    // `HashFile` only feeds the context, so the caller still has to close it. At 8001 bytes the
    // second block holds a single byte; hashing more of the buffer than was read would change the
    // digest.
    sha.Final();
    unsigned char digest[20];
    sha.GetHash(digest);
    EXPECT_EQ(util::Base16::encode(std::string(reinterpret_cast<char*>(digest), 20)), openSslSha1(data));
  }
}

TEST(Sha1, HashFileReportsFilesItCannotRead) {
  // One context goes through all three failures, so the digest at the end shows whether any of
  // them fed it something.
  CSHA1 sha;
  EXPECT_FALSE(sha.HashFile(nullptr));
  EXPECT_FALSE(sha.HashFile("/nonexistent/vnt/file"));
  // A directory opens but every read fails.
  {
    testsupport::TempFolder dir;
    EXPECT_FALSE(sha.HashFile(dir.path().c_str()));
  }

  // The failures fed nothing.
  sha.Final();
  unsigned char digest[20];
  sha.GetHash(digest);
  EXPECT_EQ(util::Base16::encode(std::string(reinterpret_cast<char*>(digest), 20)),
            "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}
