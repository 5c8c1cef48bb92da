/*
 * Tests util::AES, which encrypts whole buffers in CBC mode with a zero IV and a choice of
 * padding. Expected values come from fixed cipher texts, from libcrypto through openSslCbc, or
 * from a second object without padding, which lays the raw padding bytes open. Outputs are often
 * filled beforehand, so that a test can tell whether a call replaced, emptied or left alone what
 * was there. The same object encrypts and decrypts, with no step needed in between.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "Hex.h"
#include "lang/Exception.h"
#include "util/AES.h"

using codecs_test::fromHex;
using codecs_test::patternBytes;
using codecs_test::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes bytesOf(std::string const& text) { return Bytes(text.begin(), text.end()); }

// Standard AES-CBC through libcrypto with a zero IV, with or without PKCS#7.
Bytes openSslCbc(Bytes const& key, Bytes const& in, bool encrypt, bool pad) {
  // Any key that is not 16 or 24 bytes long is taken for AES-256, so it must then hold 32 bytes,
  // because libcrypto reads as many as the cipher needs.
  EVP_CIPHER const* cipher = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
  unsigned char const iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0), 1);
  // With padding off, libcrypto's final step fails unless the input is a whole number of 16-byte
  // blocks.
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  // Leaves room for the padding block; the buffer is cut to the real length at the end.
  Bytes out(in.size() + 32);
  int n = 0, tail = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  // With padding, the last block comes out only here, behind the n bytes already written: 17 bytes
  // in give n = 16 and tail = 16.
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + tail));
  return out;
}

// Uses the range form on purpose of the empty fixture: it turns an empty plain text into one
// padding block, while the vector form would write nothing.
Bytes encrypted(Bytes const& key, util::AES::PadMode mode, Bytes const& plain) {
  util::AES aes(key, util::AES::KEY_LENGTH_AUTO, mode);
  Bytes out;
  aes.encrypt(plain.data(), plain.data() + plain.size(), out);
  return out;
}

Bytes const kKey128 = fromHex("000102030405060708090a0b0c0d0e0f");
Bytes const kKey192 = fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
Bytes const kKey256 = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

}  // namespace

// Cipher texts made once with `openssl enc -aes-N-cbc -iv 0...0`: they pin the byte
// form of the stored files.
TEST(UtilAes, CipherTextMatchesOpenSslFixture) {
  struct Row {
    Bytes const& key;
    char const* plain;
    char const* cipher;
  } const rows[] = {
      {kKey128, "registry", "6ba68a33a76631bd478c40e3ef7adc51"},
      {kKey128, "0123456789abcdef", "281567ab2f4cf0d73d3198225b8b83938e0d4fe286966ba47afeab038d2e3acc"},
      {kKey192, "{\"section\":{\"key\":\"value\"},\"n\":42}",
       "668904b2efac5b2a93d0b10100700ceb0e51ada3528fc989027882f4373a50185086737f0245380efe4c4a666030046c"},
      {kKey256, "", "9f3b7504926f8bd36e3118e903a4cd4a"},
      {kKey256, "registry", "b6d790a151ec308ac7cccfdbe6645175"},
      {kKey256, "0123456789abcdef", "d8c95758e3353e530fa52bd10e73b9864f6ba30222074c4d477c3f294f12a82f"},
      {kKey256, "{\"section\":{\"key\":\"value\"},\"n\":42}",
       "b64d5ecbc99d429b29d63897d3113e3aef5aae2005d375174326769cb9718453bb1c38231600d9dc7aa667477692b513"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.plain);
    EXPECT_EQ(toHex(encrypted(r.key, util::AES::PAD_MODE_PKCS7, bytesOf(r.plain))), r.cipher);
    // Both padding modes must read the same fixture. Only PKCS#7 is compared when encrypting,
    // since random filler gives no fixed cipher text.
    for (auto mode : {util::AES::PAD_MODE_PKCS7, util::AES::PAD_MODE_RANDOM}) {
      util::AES aes(r.key, util::AES::KEY_LENGTH_AUTO, mode);
      Bytes const cipher = fromHex(r.cipher);
      // The two bytes put in beforehand show that decrypt replaces the content of its output and
      // does not append to it.
      Bytes plain{9, 9};
      EXPECT_TRUE(aes.decrypt(cipher.data(), cipher.data() + cipher.size(), plain));
      EXPECT_EQ(plain, bytesOf(r.plain));
    }
  }
}

TEST(UtilAes, AgreesWithOpenSslOnRandomInputsOfManyLengths) {
  unsigned seed = 100;
  for (Bytes const* key : {&kKey128, &kKey192, &kKey256}) {
    // The lengths lie on and around block boundaries, where the padding changes: 15 bytes need one
    // more, 16 need a whole extra block.
    for (size_t length : {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100, 255, 256, 1000, 4096, 65537}) {
      SCOPED_TRACE(testing::Message() << key->size() << " byte key, " << length << " bytes");
      Bytes const k = patternBytes(key->size(), ++seed);
      Bytes const plain = patternBytes(length, ++seed);
      util::AES aes(k, util::AES::KEY_LENGTH_AUTO, util::AES::PAD_MODE_PKCS7);
      Bytes cipher;
      aes.encrypt(plain, cipher);
      ASSERT_EQ(cipher, openSslCbc(k, plain, true, true));
      Bytes back;
      ASSERT_TRUE(aes.decrypt(openSslCbc(k, plain, true, true), back));
      ASSERT_EQ(back, plain);

      // The mode without padding accepts whole blocks only, so just the multiples of 16 are
      // compared.
      if (length % 16 == 0) {
        util::AES raw(k, util::AES::KEY_LENGTH_AUTO, util::AES::PAD_MODE_NOPAD);
        raw.encrypt(plain, cipher);
        ASSERT_EQ(cipher, openSslCbc(k, plain, true, false));
        ASSERT_TRUE(raw.decrypt(cipher, back));
        ASSERT_EQ(back, plain);
      }
    }
  }
}

// An empty vector and an empty range behave differently: the vector form succeeds and does
// nothing, while the range form pads, refuses or empties the output depending on mode and
// direction.
TEST(UtilAes, EmptyInputs) {
  Bytes const sentinel{1, 2, 3};
  util::AES pkcs7(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_PKCS7);
  util::AES nopad(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_NOPAD);

  // Vector forms: an empty buffer stays empty and `out` keeps what it held.
  for (util::AES* aes : {&pkcs7, &nopad}) {
    Bytes out = sentinel;
    aes->encrypt(Bytes(), out);
    EXPECT_EQ(out, sentinel);
    EXPECT_TRUE(aes->decrypt(Bytes(), out));
    EXPECT_EQ(out, sentinel);
  }

  // Range forms: the padding modes make one whole block of padding.
  Bytes out = sentinel;
  pkcs7.encrypt(nullptr, nullptr, out);
  // PKCS#7 turns no input into sixteen bytes of 0x10, so libcrypto gets that block with its own
  // padding switched off.
  EXPECT_EQ(toHex(out), toHex(openSslCbc(kKey256, Bytes(16, 0x10), true, false)));
  out = sentinel;
  // An empty range has no last byte to read a padding count from, so decryption fails and the
  // output keeps its content.
  EXPECT_FALSE(pkcs7.decrypt(nullptr, nullptr, out));
  EXPECT_EQ(out, sentinel);

  out = sentinel;
  nopad.encrypt(nullptr, nullptr, out);
  EXPECT_TRUE(out.empty());
  out = sentinel;
  // Without padding an empty range is a valid result of length zero, so here the output is
  // emptied.
  EXPECT_TRUE(nopad.decrypt(nullptr, nullptr, out));
  EXPECT_TRUE(out.empty());
}

// The padding is 16 - size % 16 bytes, each holding that count: 17 bytes get 15 more, and 16 get a
// full block of 16.
TEST(UtilAes, PaddingFillsUpToTheNextWholeBlock) {
  util::AES pkcs7(kKey128, util::AES::KEY_LENGTH_128, util::AES::PAD_MODE_PKCS7);
  util::AES nopad(kKey128, util::AES::KEY_LENGTH_128, util::AES::PAD_MODE_NOPAD);
  struct Row {
    size_t plain, cipher;
    unsigned char padByte;
  } const rows[] = {{1, 16, 15}, {15, 16, 1}, {16, 32, 16}, {17, 32, 15}, {32, 48, 16}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.plain);
    Bytes const plain = patternBytes(r.plain, unsigned(r.plain));
    Bytes cipher, raw;
    pkcs7.encrypt(plain, cipher);
    ASSERT_EQ(cipher.size(), r.cipher);
    // Decrypting without padding keeps the filler bytes in raw, where they can be compared one by
    // one.
    ASSERT_TRUE(nopad.decrypt(cipher, raw));
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + long(r.plain)), plain);
    EXPECT_EQ(Bytes(raw.begin() + long(r.plain), raw.end()), Bytes(r.cipher - r.plain, r.padByte));
  }
}

TEST(UtilAes, RandomPaddingVariesOnlyTheLastBlockAndReadsAsPkcs7) {
  Bytes const plain = patternBytes(40, 3);  // n = 8: seven filler bytes
  util::AES random(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_RANDOM);
  util::AES pkcs7(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_PKCS7);
  util::AES nopad(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_NOPAD);

  Bytes first, second;
  random.encrypt(plain, first);
  ASSERT_EQ(first.size(), 48u);
  bool lastBlockDiffered = false;
  // Random filler may repeat by chance, so up to eight tries are allowed before the test fails;
  // the loop stops at the first difference.
  for (int i = 0; i < 8 && !lastBlockDiffered; ++i) {
    random.encrypt(plain, second);
    ASSERT_EQ(second.size(), 48u);
    // The first 32 bytes depend on key and plain text alone. The last block holds 8 bytes of text,
    // 7 of filler and the count, and is the only one that may vary.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 32), Bytes(second.begin(), second.begin() + 32));
    lastBlockDiffered = Bytes(first.begin() + 32, first.end()) != Bytes(second.begin() + 32, second.end());
  }
  EXPECT_TRUE(lastBlockDiffered);

  Bytes raw;
  ASSERT_TRUE(nopad.decrypt(first, raw));
  EXPECT_EQ(raw.back(), 8);
  for (size_t i = 40; i < 47; ++i) EXPECT_LT(raw[i], 0xFF) << i;  // filler stays in 0..254

  // Either padding mode reads what the other wrote.
  Bytes back;
  // Decryption reads only the count in the last byte, which is why the two padding modes can read
  // each other.
  ASSERT_TRUE(pkcs7.decrypt(first, back));
  EXPECT_EQ(back, plain);
  Bytes fromPkcs7;
  pkcs7.encrypt(plain, fromPkcs7);
  ASSERT_TRUE(random.decrypt(fromPkcs7, back));
  EXPECT_EQ(back, plain);

  Bytes again;
  pkcs7.encrypt(plain, again);
  EXPECT_EQ(again, fromPkcs7);  // PKCS#7 is deterministic
}

TEST(UtilAes, DecryptionChecksOnlyTheLastPaddingByte) {
  util::AES nopad(kKey128, util::AES::KEY_LENGTH_128, util::AES::PAD_MODE_NOPAD);
  util::AES pkcs7(kKey128, util::AES::KEY_LENGTH_128, util::AES::PAD_MODE_PKCS7);
  Bytes const sentinel{7};

  // Seventeen bytes are no whole number of blocks, so both modes refuse them before touching the
  // output.
  Bytes seventeen(17, 1), out = sentinel;
  EXPECT_FALSE(pkcs7.decrypt(seventeen, out));
  EXPECT_EQ(out, sentinel);
  EXPECT_FALSE(nopad.decrypt(seventeen, out));
  EXPECT_EQ(out, sentinel);

  // A last byte from 0 to 16 is taken as the count to cut off: 16 leaves 32 - 16 = 16 bytes, and 0
  // cuts nothing. Above 16 the call returns false, yet the output holds all 32 decrypted bytes, so
  // a caller must look at the result and not at the buffer.
  struct Row {
    unsigned char last;
    bool ok;
    size_t kept;
  } const rows[] = {{0, true, 32}, {1, true, 31}, {16, true, 16}, {17, false, 32}, {255, false, 32}};
  for (auto const& r : rows) {
    SCOPED_TRACE(int(r.last));
    Bytes plain = patternBytes(32, 11);
    // Only the last byte is set; those before it keep their pattern values. The row with 16
    // therefore passes only because they are not compared with the count.
    plain.back() = r.last;
    Bytes cipher;
    nopad.encrypt(plain, cipher);
    out = sentinel;
    EXPECT_EQ(pkcs7.decrypt(cipher, out), r.ok);
    EXPECT_EQ(out, Bytes(plain.begin(), plain.begin() + long(r.kept)));
  }
}

TEST(UtilAes, DecryptsAndEncryptsABufferIntoItself) {
  Bytes const plain = patternBytes(100, 5);
  for (auto mode : {util::AES::PAD_MODE_PKCS7, util::AES::PAD_MODE_RANDOM}) {
    util::AES aes(kKey192, util::AES::KEY_LENGTH_192, mode);
    Bytes v = plain;
    // The output grows from 100 to 112 bytes while v is also the input, so the input must not be
    // lost when the vector is resized.
    aes.encrypt(v, v);
    EXPECT_EQ(v.size(), 112u);
    ASSERT_TRUE(aes.decrypt(v, v));
    EXPECT_EQ(v, plain);
  }
  util::AES nopad(kKey192, util::AES::KEY_LENGTH_192, util::AES::PAD_MODE_NOPAD);
  // 96 bytes are six whole blocks, as this mode requires.
  Bytes v(plain.begin(), plain.begin() + 96), expected;
  nopad.encrypt(v, expected);
  nopad.encrypt(v, v);
  EXPECT_EQ(v, expected);
  ASSERT_TRUE(nopad.decrypt(v, v));
  EXPECT_EQ(v, Bytes(plain.begin(), plain.begin() + 96));

  // A range that starts inside `out` but is not all of it.
  util::AES pkcs7(kKey192, util::AES::KEY_LENGTH_192, util::AES::PAD_MODE_PKCS7);
  Bytes cipher;
  pkcs7.encrypt(plain, cipher);
  Bytes buffer(16 + cipher.size(), 0);
  std::copy(cipher.begin(), cipher.end(), buffer.begin() + 16);
  // The source lies 16 bytes into the vector that receives the result, and 128 bytes shrink to
  // 100. Resizing or clearing the vector before the range has been read would destroy the input.
  ASSERT_TRUE(pkcs7.decrypt(buffer.data() + 16, buffer.data() + buffer.size(), buffer));
  EXPECT_EQ(buffer, plain);
}

// An explicit choice demands exactly its own key size, while KEY_LENGTH_AUTO accepts 16, 24 or 32
// bytes. The messages are compared in full, so a change of wording fails here.
TEST(UtilAes, RefusedKeysAndSizesThrowTheirMessages) {
  struct Row {
    size_t keySize;
    util::AES::KeyLengthBits choice;
    char const* message;
  } const rows[] = {
      {16, util::AES::KEY_LENGTH_256, "Invalid key length for decrypter: 16, expected: 32"},
      {32, util::AES::KEY_LENGTH_128, "Invalid key length for decrypter: 32, expected: 16"},
      {20, util::AES::KEY_LENGTH_AUTO, "Key length (20) is not either 16, 24 or 32 octets"},
      {0, util::AES::KEY_LENGTH_AUTO, "Key length (0) is not either 16, 24 or 32 octets"},
      {32, static_cast<util::AES::KeyLengthBits>(4), "Unexpected KeyLengthBits value"},
      {32, static_cast<util::AES::KeyLengthBits>(-1), "Unexpected KeyLengthBits value"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.message);
    try {
      util::AES aes(Bytes(r.keySize, 1), r.choice, util::AES::PAD_MODE_PKCS7);
      // Reached only if the constructor accepted the key, which makes a missing exception a
      // failure.
      ADD_FAILURE() << "no exception";
    } catch (lang::Exception const& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }

  // KEY_LENGTH_AUTO with 32 bytes is AES-256, as the explicit choice.
  EXPECT_EQ(toHex(encrypted(kKey256, util::AES::PAD_MODE_PKCS7, bytesOf("registry"))),
            "b6d790a151ec308ac7cccfdbe6645175");
  // The explicit choice must give the same cipher text as the automatic one for a 32-byte key.
  util::AES explicit256(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_PKCS7);
  Bytes viaExplicit;
  explicit256.encrypt(bytesOf("registry"), viaExplicit);
  EXPECT_EQ(toHex(viaExplicit), "b6d790a151ec308ac7cccfdbe6645175");

  util::AES nopad(kKey256, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_NOPAD);
  Bytes out{4, 2};
  try {
    nopad.encrypt(Bytes(20, 0), out);
    ADD_FAILURE() << "no exception";
  } catch (lang::Exception const& e) {
    EXPECT_STREQ(e.what(), "Encryption with PadMode = PAD_MODE_NOPAD requires input size to be multiple of BLOCK_SIZE");
  }
  // The size is checked before the output is touched, so a refused call leaves the old bytes in
  // place.
  EXPECT_EQ(out, (Bytes{4, 2}));
}
