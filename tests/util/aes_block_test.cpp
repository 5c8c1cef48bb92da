/*
 * Tests the block cipher class AES against the FIPS-197 examples, a plain Rijndael written here,
 * and CBC chaining done by hand. The reference is itself checked against a FIPS example and two
 * S-box entries before it judges the wider blocks. Where data is processed, a cipher object first
 * gets its sizes, then a key for one direction, then the blocks, and it is keyed again to go the
 * other way. Further tests cover refused sizes, calls with zero blocks and the misuse that ends
 * the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "Hex.h"
#include "external/AES/AES_ext.h"

using codecs_test::fromHex;
using codecs_test::patternBytes;
using codecs_test::toHex;

namespace {

// Textbook Rijndael on a byte state, written independently of the table-driven
// cipher, to check the block lengths that no standard test vector covers.
class ReferenceRijndael {
 public:
  // Builds the S-box from its definition: the inverse of x in GF(2^8), found by trying every y, is
  // XORed with its own rotations by 1 to 4 bits and with 0x63. Zero has no inverse, so the loop is
  // skipped for it, inv stays 0 and the entry becomes 0x63.
  ReferenceRijndael() {
    for (int x = 0; x < 256; ++x) {
      uint8_t inv = 0;
      for (int y = 1; y < 256 && x; ++y)
        if (mul(uint8_t(x), uint8_t(y)) == 1) inv = uint8_t(y);
      auto rot = [](uint8_t b, int n) { return uint8_t((b << n) | (b >> (8 - n))); };
      m_sbox[x] = uint8_t(inv ^ rot(inv, 1) ^ rot(inv, 2) ^ rot(inv, 3) ^ rot(inv, 4) ^ 0x63);
    }
  }

  // Multiplies in GF(2^8) by shift and XOR: each set bit of b adds the current a, which doubles
  // every turn and is reduced with 0x1B when its top bit falls out. For example, mul(0x80, 3) is
  // 0x80 ^ 0x1B = 0x9B.
  static uint8_t mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b) {
      if (b & 1) p ^= a;
      a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
      b >>= 1;
    }
    return p;
  }

  uint8_t sbox(int x) const { return m_sbox[x]; }

  // Encrypts exactly one block. nb and nk count 32-bit words, so in must hold 4 * nb bytes and key
  // 4 * nk. The state is kept column by column: row r of column c is byte 4 * c + r.
  std::vector<unsigned char> encrypt(int nb, int nk, std::vector<unsigned char> const& key,
                                     std::vector<unsigned char> const& in) const {
    int const nr = std::max(nb, nk) + 6;
    // One word for each column of each round key, plus the key added before round 1: nb 4 and nk 4
    // give 10 rounds and 44 words.
    std::vector<std::array<uint8_t, 4>> w(size_t(nb * (nr + 1)));
    for (int i = 0; i < nk; ++i)
      for (int r = 0; r < 4; ++r) w[size_t(i)][size_t(r)] = key[size_t(4 * i + r)];
    uint8_t rcon = 1;
    for (int i = nk; i < nb * (nr + 1); ++i) {
      std::array<uint8_t, 4> t = w[size_t(i - 1)];
      // Every nk-th word is rotated by a byte, substituted and XORed with rcon. Doubling rcon
      // through mul matters because wide blocks with short keys go far past eight constants: nb 8
      // and nk 4 need 120 words and use 29.
      if (i % nk == 0) {
        t = {uint8_t(m_sbox[t[1]] ^ rcon), m_sbox[t[2]], m_sbox[t[3]], m_sbox[t[0]]};
        rcon = mul(rcon, 2);
      } else if (nk > 6 && i % nk == 4) {
        // Only 8-word keys get this extra substitution, halfway between two rcon steps and without
        // rotation.
        for (auto& b : t) b = m_sbox[b];
      }
      for (int r = 0; r < 4; ++r) w[size_t(i)][size_t(r)] = uint8_t(w[size_t(i - nk)][size_t(r)] ^ t[size_t(r)]);
    }
    // Rows 2 and 3 shift by 3 and 4 columns in a 256-bit block, by 2 and 3 in narrower ones.
    int const shift[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
    std::vector<unsigned char> s(in);
    auto addRoundKey = [&](int round) {
      for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r) s[size_t(4 * c + r)] ^= w[size_t(round * nb + c)][size_t(r)];
    };
    addRoundKey(0);
    for (int round = 1; round <= nr; ++round) {
      std::vector<unsigned char> t(s.size());
      // Substitution and row shift in one step. It reads s and writes t, so no byte is overwritten
      // before it is used: with nb 4, row 1 of column 3 comes from column 0.
      for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r) t[size_t(4 * c + r)] = m_sbox[s[size_t(4 * ((c + shift[r]) % nb) + r)]];
      // The last round leaves out the column mixing, as Rijndael prescribes.
      if (round < nr) {
        for (int c = 0; c < nb; ++c) {
          uint8_t* a = &t[size_t(4 * c)];
          // The four old values are copied first, since each new byte depends on all of them.
          uint8_t const a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
          a[0] = uint8_t(mul(a0, 2) ^ mul(a1, 3) ^ a2 ^ a3);
          a[1] = uint8_t(a0 ^ mul(a1, 2) ^ mul(a2, 3) ^ a3);
          a[2] = uint8_t(a0 ^ a1 ^ mul(a2, 2) ^ mul(a3, 3));
          a[3] = uint8_t(mul(a0, 3) ^ a1 ^ a2 ^ mul(a3, 2));
        }
      }
      s = t;
      addRoundKey(round);
    }
    return s;
  }

 private:
  uint8_t m_sbox[256];
};

struct FipsCase {
  int keyBits;
  char const* key;
  char const* cipher;
};

// The order matters: the textbook comparison below takes entry 2 as its 256-bit example.
FipsCase const kFipsAppendixC[] = {
    {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

}  // namespace

TEST(AesBlockCipher, ReproducesFipsAppendixCExamplesAndInvertsThem) {
  auto const plain = fromHex("00112233445566778899aabbccddeeff");
  for (auto const& c : kFipsAppendixC) {
    SCOPED_TRACE(c.keyBits);
    auto const key = fromHex(c.key);
    AES aes;
    aes.SetParameters(c.keyBits, 128);
    aes.StartEncryption(key.data());
    std::vector<unsigned char> out(16);
    aes.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(toHex(out), c.cipher);

    std::vector<unsigned char> same(plain);  // in and out the same block
    aes.EncryptBlock(same.data(), same.data());
    EXPECT_EQ(toHex(same), c.cipher);

    // The object is keyed again for the other direction, and out, which still holds the cipher
    // text, is decrypted in place.
    aes.StartDecryption(key.data());
    aes.DecryptBlock(out.data(), out.data());
    EXPECT_EQ(out, plain);
  }
}

// The round count is the larger of nk and nb plus 6, so a 128-bit key with a 256-bit block needs 8
// + 6 = 14. Refused sizes read back as zeros.
TEST(AesBlockCipher, SetParametersChoosesRijndaelRoundCountsAndRefusesOtherSizes) {
  struct Row {
    int keyBits, blockBits, nk, nb, nr;
  } const rows[] = {
      {128, 128, 4, 4, 10}, {192, 128, 6, 4, 12}, {256, 128, 8, 4, 14}, {128, 256, 4, 8, 14},
      {192, 192, 6, 6, 12}, {256, 192, 8, 6, 14}, {128, 192, 4, 6, 12}, {100, 128, 0, 0, 0},
      {128, 64, 0, 0, 0},   {0, 0, 0, 0, 0},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << r.keyBits << "/" << r.blockBits);
    AES aes;
    // Valid sizes are set first, so the zeros of a refused row show that the second call cleared
    // them and not that the object was fresh.
    aes.SetParameters(256, 256);
    aes.SetParameters(r.keyBits, r.blockBits);
    EXPECT_EQ(aes.keyWords(), r.nk);
    EXPECT_EQ(aes.blockWords(), r.nb);
    EXPECT_EQ(aes.rounds(), r.nr);
  }
}

TEST(AesBlockCipher, AllKeyAndBlockLengthsMatchTextbookRijndael) {
  ReferenceRijndael const reference;
  // Entry 0x00 covers the byte without an inverse, 0x53 an ordinary one.
  ASSERT_EQ(reference.sbox(0x00), 0x63);
  ASSERT_EQ(reference.sbox(0x53), 0xED);
  // The reference itself must agree with FIPS-197 before it judges wider blocks.
  ASSERT_EQ(toHex(reference.encrypt(4, 8, fromHex(kFipsAppendixC[2].key), fromHex("00112233445566778899aabbccddeeff"))),
            kFipsAppendixC[2].cipher);

  unsigned seed = 0;
  for (int blockBits : {128, 192, 256}) {
    for (int keyBits : {128, 192, 256}) {
      SCOPED_TRACE(testing::Message() << "key " << keyBits << " block " << blockBits);
      size_t const blockBytes = size_t(blockBits / 8);
      for (int trial = 0; trial < 3; ++trial) {
        // The seed grows before each use, so no two keys or plain texts of the 27 trials share
        // one.
        auto const key = patternBytes(size_t(keyBits / 8), ++seed);
        auto const plain = patternBytes(blockBytes * 3, ++seed);
        AES aes;
        aes.SetParameters(keyBits, blockBits);
        aes.StartEncryption(key.data());
        std::vector<unsigned char> cipher(plain.size());
        // The length argument counts blocks, not bytes.
        aes.Encrypt(plain.data(), cipher.data(), 3, AES::ECB);
        for (size_t b = 0; b < 3; ++b) {
          std::vector<unsigned char> block(plain.begin() + long(b * blockBytes), plain.begin() + long((b + 1) * blockBytes));
          std::vector<unsigned char> got(cipher.begin() + long(b * blockBytes), cipher.begin() + long((b + 1) * blockBytes));
          EXPECT_EQ(toHex(got), toHex(reference.encrypt(blockBits / 32, keyBits / 32, key, block)));
        }
        aes.StartDecryption(key.data());
        std::vector<unsigned char> back(plain.size());
        aes.Decrypt(cipher.data(), back.data(), 3, AES::ECB);
        EXPECT_EQ(back, plain);
      }
    }
  }
}

// The 0xAA filling would show any byte written by a call with a count of zero.
TEST(AesBlockCipher, ZeroBlocksWriteNothingInEitherMode) {
  auto const key = patternBytes(32, 1);
  AES aes;
  aes.SetParameters(256, 128);
  unsigned char const in[16] = {1};
  for (auto mode : {AES::ECB, AES::CBC}) {
    std::vector<unsigned char> out(16, 0xAA);
    aes.StartEncryption(key.data());
    aes.Encrypt(in, out.data(), 0, mode);
    EXPECT_EQ(out, std::vector<unsigned char>(16, 0xAA));
    aes.StartDecryption(key.data());
    aes.Decrypt(in, out.data(), 0, mode);
    EXPECT_EQ(out, std::vector<unsigned char>(16, 0xAA));
  }
}

TEST(AesBlockCipher, CbcChainsFromAZeroVectorOnEveryCall) {
  for (int blockBits : {128, 192, 256}) {
    SCOPED_TRACE(blockBits);
    size_t const n = size_t(blockBits / 8);
    auto const key = patternBytes(24, 7);
    auto const plain = patternBytes(n * 5, 8);
    AES aes;
    aes.SetParameters(192, blockBits);
    aes.StartEncryption(key.data());

    std::vector<unsigned char> cbc(plain.size()), again(plain.size());
    aes.Encrypt(plain.data(), cbc.data(), 5, AES::CBC);
    aes.Encrypt(plain.data(), again.data(), 5, AES::CBC);
    EXPECT_EQ(cbc, again);  // nothing carries over between calls

    // The same chaining built by hand from single ECB blocks.
    std::vector<unsigned char> chain(n, 0), expected;
    // chain holds the zero vector at first and the previous cipher block afterwards; each turn
    // XORs in the plain block and encrypts the result in place.
    for (size_t b = 0; b < 5; ++b) {
      for (size_t i = 0; i < n; ++i) chain[i] ^= plain[b * n + i];
      aes.EncryptBlock(chain.data(), chain.data());
      expected.insert(expected.end(), chain.begin(), chain.end());
    }
    EXPECT_EQ(cbc, expected);

    std::vector<unsigned char> inPlace(plain);
    aes.Encrypt(inPlace.data(), inPlace.data(), 5, AES::CBC);
    EXPECT_EQ(inPlace, cbc);

    aes.StartDecryption(key.data());
    std::vector<unsigned char> back(plain.size());
    aes.Decrypt(cbc.data(), back.data(), 5, AES::CBC);
    EXPECT_EQ(back, plain);
    // Decrypting in place is the delicate case: each cipher block is still needed for the block
    // after it, when its own place already holds plain text.
    aes.Decrypt(inPlace.data(), inPlace.data(), 5, AES::CBC);
    EXPECT_EQ(inPlace, plain);
  }
}

TEST(AesBlockCipherDeathTest, ProgrammingErrorsStopTheProcess) {
  // The "threadsafe" style runs the test binary anew for each death test instead of continuing in
  // a forked copy. The quoted texts are matched against what the dying process writes to stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsigned char const key[32] = {};
  unsigned char block[16] = {};
  EXPECT_DEATH(
      {
        AES aes;
        aes.SetParameters(100, 128);
        aes.StartEncryption(key);
      },
      "Nk > 0");
  // Sizes and key are valid here, so only the unknown mode can stop the process.
  EXPECT_DEATH(
      {
        AES aes;
        aes.SetParameters(128, 128);
        aes.StartEncryption(key);
        aes.Encrypt(block, block, 1, static_cast<AES::BlockMode>(2));
      },
      "Unknown mode!");
}
