/*
 * Checks the HMAC-SHA1 class against published digests and libcrypto, and the CRC-32 function
 * against fixed values and zlib. The hmac helpers return hex text, so a mismatch prints legibly;
 * one takes the object from the caller, which lets a test run many messages through a single
 * instance. Lengths and pattern numbers are set by the loops and show up in the trace of a
 * failure.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "Hex.h"
#include "core/crypto/CRC32.h"
#include "core/crypto/HMAC_SHA1.h"

using codecs_test::fromHex;
using codecs_test::patternBytes;
using codecs_test::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes bytesOf(std::string const& text) { return Bytes(text.begin(), text.end()); }

std::string hmac(vnt::crypto::CHMAC_SHA1& h, Bytes const& text, Bytes const& key) {
  unsigned char digest[20];
  h.HMAC_SHA1(text.data(), static_cast<int>(text.size()), key.data(), static_cast<int>(key.size()), digest);
  return toHex(digest, 20);
}

std::string hmac(Bytes const& text, Bytes const& key) {
  vnt::crypto::CHMAC_SHA1 h;
  return hmac(h, text, key);
}

std::string openSslHmac(Bytes const& text, Bytes const& key) {
  unsigned char digest[20];
  unsigned int length = 0;
  unsigned char const none = 0;  // libcrypto refuses a null key even of length 0
  HMAC(EVP_sha1(), key.empty() ? &none : key.data(), static_cast<int>(key.size()), text.data(), text.size(), digest,
       &length);
  return toHex(digest, length);
}

}  // namespace

TEST(HmacSha1, ReproducesRfc2202TestCases) {
  struct Row {
    Bytes key;
    Bytes text;
    char const* digest;
  } const rows[] = {
      {Bytes(20, 0x0b), bytesOf("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Bytes(20, 0x0c), bytesOf("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      {Bytes(64, 'k'), bytesOf("msg"), "1b372955c5162b8ba20a1974833498d3f7ec728a"},
      {Bytes(), Bytes(), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  // Serves the rows in turn, so state left over from an 80-byte key, which is hashed first, would
  // spoil the digest of the 64-byte key after it.
  vnt::crypto::CHMAC_SHA1 reused;
  for (auto const& r : rows) {
    SCOPED_TRACE(r.digest);
    EXPECT_EQ(hmac(r.text, r.key), r.digest);
    EXPECT_EQ(hmac(reused, r.text, r.key), r.digest);  // one object, many calls
  }
}

TEST(HmacSha1, OnlyKeysLongerThanABlockAreHashedFirst) {
  for (size_t size : {64, 65}) {
    Bytes const key = patternBytes(size, 9);
    unsigned char keyDigest[20];
    vnt::crypto::CSHA1 sha;
    sha.Update(key.data(), key.size());
    sha.Final();
    sha.GetHash(keyDigest);
    // Under HMAC a key longer than the 64-byte block stands for its SHA-1 digest. The 65-byte key
    // and its digest must therefore give the same result, while the 64-byte key is used as it is
    // and must differ from its digest.
    bool const same = hmac(bytesOf("data"), key) == hmac(bytesOf("data"), Bytes(keyDigest, keyDigest + 20));
    EXPECT_EQ(same, size > 64) << size;
  }
}

TEST(HmacSha1, AcceptsMessagesOfAnyLengthAndAgreesWithOpenSsl) {
  vnt::crypto::CHMAC_SHA1 h;
  unsigned seed = 0;
  // SHA-1 padding adds at least 9 bytes: 55 bytes fill one block exactly with it and 56 need
  // another, as do 119 and 120 one block later. With the 64-byte inner pad in front, 4032 makes
  // 4096 bytes.
  for (size_t length : {0, 1, 55, 56, 64, 119, 120, 4031, 4032, 4033, 4096, 100000}) {
    for (size_t keySize : {0, 1, 20, 63, 64, 65, 200}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, key " << keySize);
      Bytes const text = patternBytes(length, ++seed);
      Bytes const key = patternBytes(keySize, ++seed);
      ASSERT_EQ(hmac(h, text, key), openSslHmac(text, key));
    }
  }
}

// Every length runs with carry-less multiplication (where this machine has it)
// and on the table code, forced.
TEST(Crc32, GivesTheCheckValueAndAgreesWithZlibOnEveryPath) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : (vnt::crc32::hardwareAvailable() ? "carry-less" : "portable (only)"));
    vnt::crc32::forcePortable(portable);
    EXPECT_EQ(vnt::CRC32::get("123456789"), 0xCBF43926u);
    EXPECT_EQ(vnt::CRC32::get(""), 0u);
    // The single zero byte must count: taken as an empty C string it would give 0.
    EXPECT_EQ(vnt::CRC32::get(std::string(1, '\0')), 0xD202EF8Du);
    // Covers each length up to 300, then steps by 61; being odd, that step keeps changing the
    // remainder modulo 8 and 16.
    for (size_t length = 0; length < 2000; length += (length < 300 ? 1 : 61)) {
      SCOPED_TRACE(length);
      Bytes const data = patternBytes(length, unsigned(length));
      std::string const s(data.begin(), data.end());
      ASSERT_EQ(vnt::CRC32::get(s), ::crc32(0, data.data(), uInt(data.size())));
    }
    // The seeds differ by path but are fixed, so a build repeats its lengths from run to run.
    std::mt19937 random(portable ? 5 : 6);
    for (int i = 0; i < 20; ++i) {
      size_t const length = std::uniform_int_distribution<size_t>(2000, 150000)(random);
      SCOPED_TRACE(length);
      Bytes const data = patternBytes(length, unsigned(i));
      std::string const s(data.begin(), data.end());
      ASSERT_EQ(vnt::CRC32::get(s), ::crc32(0, data.data(), uInt(length)));
    }
  }
  vnt::crc32::forcePortable(false);
}
