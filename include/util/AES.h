#pragma once

#include <vector>

#include "lang/Ptr.h"

namespace util {

// Encrypts and decrypts whole byte buffers with AES in CBC under a 128-, 192- or
// 256-bit key, with an all-zero initial vector on every call and one of three
// padding modes. The cipher text is the padded plain text and nothing else (no
// header, IV or check value): it is the byte form of files that must stay readable
// across versions.
//
// Every call expands the key afresh and starts the chaining from zero, so calls
// are independent. One object serves one thread at a time.
class AES {
 public:
  // Fixed underlying type: values outside the list reach the constructor's check.
  enum KeyLengthBits : int { KEY_LENGTH_AUTO = 0, KEY_LENGTH_128 = 1, KEY_LENGTH_192 = 2, KEY_LENGTH_256 = 3 };

  enum PadMode : int {
    PAD_MODE_PKCS7 = 0,   // n bytes of value n (1 <= n <= 16)
    PAD_MODE_RANDOM = 1,  // n - 1 random filler bytes (0 to 254), then n
    PAD_MODE_NOPAD = 2    // none: the plain text must be a multiple of BLOCK_SIZE
  };

  static constexpr int BLOCK_SIZE = 16;

  // KEY_LENGTH_AUTO takes the size from the key (16, 24 or 32 bytes). Throws
  // lang::Exception for a key that does not fit the choice.
  AES(std::vector<unsigned char> const& key, KeyLengthBits keyLength, PadMode padMode);
  ~AES();

  // `out` receives exactly the cipher text. An empty vector leaves `out` as it was;
  // an empty range encrypts to one block of padding. PAD_MODE_NOPAD throws
  // lang::Exception for a length that is not a multiple of BLOCK_SIZE.
  void encrypt(std::vector<unsigned char> const& in, std::vector<unsigned char>& out);
  void encrypt(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char>& out);

  // Decrypts and strips the padding; `in` may be `out` itself. Returns false for a
  // length that is not a multiple of BLOCK_SIZE (or 0 in the padding modes), with
  // `out` untouched, and for a last decrypted byte above 16, with all decrypted
  // bytes in `out`. Only the last byte of the padding is examined, so either
  // padding mode reads what the other wrote. An empty vector returns true and
  // leaves `out` as it was.
  bool decrypt(std::vector<unsigned char> const& in, std::vector<unsigned char>& out);
  bool decrypt(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char>& out);

  class Impl;

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace util
