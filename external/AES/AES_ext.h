#pragma once

#include <cstdint>

// The Rijndael block cipher with 128-, 192- or 256-bit keys and blocks; with a
// 128-bit block it is AES (FIPS-197). Runs of whole blocks are enciphered in ECB
// or in CBC with a zero initial vector at the start of every call.
//
// The lookup tables are shared by the whole process and built once, by the first
// constructor (safe when several threads construct at once). One object serves one
// thread at a time; separate objects may run on separate threads.
class AES {
 public:
  enum BlockMode { ECB = 0, CBC = 1 };

  AES();

  // Sizes in bits: 128, 192 or 256 each. Other values leave the object unusable
  // (Nb, Nk and Nr are 0) without a report.
  void SetParameters(int keyBits, int blockBits = 128);

  // Expands the key (4 * Nk bytes) for the direction; a Start call replaces the
  // whole schedule, so an object switches direction by starting again.
  void StartEncryption(unsigned char const* key);
  void StartDecryption(unsigned char const* key);

  // One block of 4 * Nb bytes; `in` and `out` may be the same block.
  void EncryptBlock(unsigned char const* in, unsigned char* out);
  void DecryptBlock(unsigned char const* in, unsigned char* out);

  // `blocks` consecutive blocks; `in` and `out` may be the same buffer (but must
  // not partly overlap). Nothing carries over from one call to the next.
  void Encrypt(unsigned char const* in, unsigned char* out, unsigned int blocks, BlockMode mode = ECB);
  void Decrypt(unsigned char const* in, unsigned char* out, unsigned int blocks, BlockMode mode = ECB);

  int blockWords() const { return Nb; }
  int keyWords() const { return Nk; }
  int rounds() const { return Nr; }

 private:
  void KeyExpansion(unsigned char const* key);

  int Nb;
  int Nk;
  int Nr;
  uint32_t W[120];  // the most any size pair needs: 8 words x 15 round keys
};
