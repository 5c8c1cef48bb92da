#include "external/AES/AES_ext.h"

#include <cstring>

#include "lang/Assert.h"

namespace {

// Process-wide tables, computed from GF(2^8) arithmetic by the first AES object.
// One object, so that the rounds address every table from a single base register.
struct alignas(64) Tables {
  unsigned char gf2_8_inv[256];
  unsigned char byte_sub[256];
  unsigned char inv_byte_sub[256];
  uint32_t Rcon[59];
  // Round tables: T0..T3 (I0..I3) are the combined SubBytes/MixColumns columns of
  // the encryption (decryption) rounds, each rotated by one more row; T4..T7
  // (I4..I7) hold the bare S-box value in one row, for the last round.
  uint32_t T0[256], T1[256], T2[256], T3[256], T4[256], T5[256], T6[256], T7[256];
  uint32_t I0[256], I1[256], I2[256], I3[256], I4[256], I5[256], I6[256], I7[256];
};

Tables tables;

// Round counts by block words (rows) and key words (columns), 4, 6 or 8 each.
int const parameters[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};

unsigned char GF2_8_mult(unsigned char a, unsigned char b) {
  unsigned char product = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) product ^= a;
    bool const carry = (a & 0x80) != 0;
    a = static_cast<unsigned char>(a << 1);
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return product;
}

int BitSum(unsigned char byte) {
  int sum = 0;
  for (; byte; byte >>= 1) sum ^= byte & 1;
  return sum;
}

inline uint32_t SubByte(uint32_t w) {
  return uint32_t(tables.byte_sub[w & 0xFF]) | uint32_t(tables.byte_sub[(w >> 8) & 0xFF]) << 8 |
         uint32_t(tables.byte_sub[(w >> 16) & 0xFF]) << 16 | uint32_t(tables.byte_sub[w >> 24]) << 24;
}

inline uint32_t rotl(uint32_t w, int bits) { return (w << bits) | (w >> (32 - bits)); }

inline uint32_t bytesToWord(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
  return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

void CheckInverses() {
  LANG_ASSERT(GF2_8_mult(0x57,0x13) == 0xFE);
  LANG_ASSERT(GF2_8_mult(0x01,0x01) == 0x01);
  LANG_ASSERT(GF2_8_mult(0xFF,0x55) == 0xF8);
  tables.gf2_8_inv[0] = 0;
  for (int x = 1; x < 256; ++x) {
    for (int y = 1; y < 256; ++y) {
      if (GF2_8_mult(static_cast<unsigned char>(x), static_cast<unsigned char>(y)) == 1) {
        tables.gf2_8_inv[x] = static_cast<unsigned char>(y);
        break;
      }
    }
  }
}

void CheckByteSub() {
  static unsigned char const masks[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
  for (int x = 0; x < 256; ++x) {
    unsigned char const b = tables.gf2_8_inv[x];
    unsigned char s = 0;
    for (int k = 0; k < 8; ++k) s |= static_cast<unsigned char>(BitSum(b & masks[k]) << k);
    tables.byte_sub[x] = s ^ 0x63;
  }
}

void CheckInvByteSub() {
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      if (tables.byte_sub[x] == y) {
        tables.inv_byte_sub[y] = static_cast<unsigned char>(x);
        break;
      }
    }
  }
}

void CheckRcon() {
  tables.Rcon[0] = 0;
  unsigned char v = 1;
  for (int i = 1; i < 59; ++i) {
    tables.Rcon[i] = v;
    v = GF2_8_mult(v, 2);
  }
}

void CheckLargeTables() {
  for (int x = 0; x < 256; ++x) {
    unsigned char const s = tables.byte_sub[x];
    tables.T0[x] = bytesToWord(GF2_8_mult(s, 2), s, s, GF2_8_mult(s, 3));
    tables.T1[x] = rotl(tables.T0[x], 8);
    tables.T2[x] = rotl(tables.T0[x], 16);
    tables.T3[x] = rotl(tables.T0[x], 24);
    tables.T4[x] = s;
    tables.T5[x] = uint32_t(s) << 8;
    tables.T6[x] = uint32_t(s) << 16;
    tables.T7[x] = uint32_t(s) << 24;

    unsigned char const v = tables.inv_byte_sub[x];
    tables.I0[x] = bytesToWord(GF2_8_mult(v, 14), GF2_8_mult(v, 9), GF2_8_mult(v, 13), GF2_8_mult(v, 11));
    tables.I1[x] = rotl(tables.I0[x], 8);
    tables.I2[x] = rotl(tables.I0[x], 16);
    tables.I3[x] = rotl(tables.I0[x], 24);
    tables.I4[x] = v;
    tables.I5[x] = uint32_t(v) << 8;
    tables.I6[x] = uint32_t(v) << 16;
    tables.I7[x] = uint32_t(v) << 24;
  }
}

bool CreateAESTables() {
  CheckInverses();
  CheckByteSub();
  CheckInvByteSub();
  CheckRcon();
  CheckLargeTables();
  return true;
}

void ensureTables() {
  // A function-local static is initialised exactly once; threads that construct
  // their first AES object meanwhile wait until the tables are complete.
  static bool const tablesInitialized = CreateAESTables();
  (void)tablesInitialized;
}

inline uint32_t load32(unsigned char const* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);  // the cipher's words are little-endian, like the host
  return w;
}

inline void store32(unsigned char* p, uint32_t w) { std::memcpy(p, &w, 4); }

inline uint32_t row(uint32_t w, int r) { return (w >> (8 * r)) & 0xFF; }

// ShiftRows offsets of rows 1 to 3 for a block of NB words.
template <int NB>
struct Shift {
  static constexpr int C1 = 1;
  static constexpr int C2 = NB == 8 ? 3 : 2;
  static constexpr int C3 = NB == 8 ? 4 : 3;
};

// The rounds run on the state in words; the loops have constant bounds and are
// unrolled whole, so the state stays in registers.
template <int NB, int NR>
inline void encryptWords(uint32_t const* w, uint32_t* s) {
  constexpr int C1 = Shift<NB>::C1, C2 = Shift<NB>::C2, C3 = Shift<NB>::C3;
  uint32_t t[NB];
#pragma GCC unroll 8
  for (int c = 0; c < NB; ++c) s[c] ^= w[c];
#pragma GCC unroll 14
  for (int r = 1; r < NR; ++r) {
#pragma GCC unroll 8
    for (int c = 0; c < NB; ++c) {
      t[c] = tables.T0[row(s[c], 0)] ^ tables.T1[row(s[(c + C1) % NB], 1)] ^ tables.T2[row(s[(c + C2) % NB], 2)] ^
             tables.T3[row(s[(c + C3) % NB], 3)] ^ w[r * NB + c];
    }
#pragma GCC unroll 8
    for (int c = 0; c < NB; ++c) s[c] = t[c];
  }
#pragma GCC unroll 8
  for (int c = 0; c < NB; ++c) {
    t[c] = tables.T4[row(s[c], 0)] ^ tables.T5[row(s[(c + C1) % NB], 1)] ^ tables.T6[row(s[(c + C2) % NB], 2)] ^
           tables.T7[row(s[(c + C3) % NB], 3)] ^ w[NR * NB + c];
  }
#pragma GCC unroll 8
  for (int c = 0; c < NB; ++c) s[c] = t[c];
}

// Deciphers L independent blocks side by side: the table look-ups of one block
// fill the latency of the other's (CBC decryption has no chain between blocks).
template <int NB, int NR, int L>
inline void decryptLanes(uint32_t const* w, uint32_t (&s)[L][NB]) {
  constexpr int C1 = NB - Shift<NB>::C1, C2 = NB - Shift<NB>::C2, C3 = NB - Shift<NB>::C3;
  uint32_t t[L][NB];
#pragma GCC unroll 8
  for (int c = 0; c < NB; ++c)
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) s[l][c] ^= w[c];
#pragma GCC unroll 14
  for (int r = 1; r < NR; ++r) {
#pragma GCC unroll 8
    for (int c = 0; c < NB; ++c) {
#pragma GCC unroll 4
      for (int l = 0; l < L; ++l) {
        t[l][c] = tables.I0[row(s[l][c], 0)] ^ tables.I1[row(s[l][(c + C1) % NB], 1)] ^
                  tables.I2[row(s[l][(c + C2) % NB], 2)] ^ tables.I3[row(s[l][(c + C3) % NB], 3)] ^ w[r * NB + c];
      }
    }
#pragma GCC unroll 8
    for (int c = 0; c < NB; ++c)
#pragma GCC unroll 4
      for (int l = 0; l < L; ++l) s[l][c] = t[l][c];
  }
#pragma GCC unroll 8
  for (int c = 0; c < NB; ++c) {
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      t[l][c] = tables.I4[row(s[l][c], 0)] ^ tables.I5[row(s[l][(c + C1) % NB], 1)] ^
                tables.I6[row(s[l][(c + C2) % NB], 2)] ^ tables.I7[row(s[l][(c + C3) % NB], 3)] ^ w[NR * NB + c];
    }
  }
#pragma GCC unroll 8
  for (int c = 0; c < NB; ++c)
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) s[l][c] = t[l][c];
}

template <int NB, int NR>
void encryptRun(uint32_t const* w, unsigned char const* in, unsigned char* out, unsigned int blocks,
                AES::BlockMode mode) {
  constexpr int bytes = 4 * NB;
  uint32_t s[NB];
  if (mode == AES::ECB) {
    for (unsigned int b = 0; b < blocks; ++b, in += bytes, out += bytes) {
      for (int c = 0; c < NB; ++c) s[c] = load32(in + 4 * c);
      encryptWords<NB, NR>(w, s);
      for (int c = 0; c < NB; ++c) store32(out + 4 * c, s[c]);
    }
    return;
  }
  // CBC: the chaining value starts as a zero block and lives in `s`; each input
  // block is read before its output block is written, so in-place runs work.
  for (int c = 0; c < NB; ++c) s[c] = 0;
  for (unsigned int b = 0; b < blocks; ++b, in += bytes, out += bytes) {
    for (int c = 0; c < NB; ++c) s[c] ^= load32(in + 4 * c);
    encryptWords<NB, NR>(w, s);
    for (int c = 0; c < NB; ++c) store32(out + 4 * c, s[c]);
  }
}

template <int NB, int NR>
void decryptRun(uint32_t const* w, unsigned char const* in, unsigned char* out, unsigned int blocks,
                AES::BlockMode mode) {
  constexpr int bytes = 4 * NB;
  // The previous cipher block is kept aside before any output is written, so
  // decrypting a buffer into itself gives the same result as into another one.
  uint32_t previous[NB] = {};
  unsigned int b = 0;
  for (; b + 2 <= blocks; b += 2, in += 2 * bytes, out += 2 * bytes) {
    uint32_t s[2][NB], cipher[2][NB];
    for (int l = 0; l < 2; ++l)
      for (int c = 0; c < NB; ++c) s[l][c] = cipher[l][c] = load32(in + l * bytes + 4 * c);
    decryptLanes<NB, NR, 2>(w, s);
    for (int c = 0; c < NB; ++c) {
      if (mode == AES::CBC) {
        s[0][c] ^= previous[c];
        s[1][c] ^= cipher[0][c];
        previous[c] = cipher[1][c];
      }
      store32(out + 4 * c, s[0][c]);
      store32(out + bytes + 4 * c, s[1][c]);
    }
  }
  if (b < blocks) {
    uint32_t s[1][NB];
    for (int c = 0; c < NB; ++c) s[0][c] = load32(in + 4 * c);
    decryptLanes<NB, NR, 1>(w, s);
    for (int c = 0; c < NB; ++c) store32(out + 4 * c, mode == AES::CBC ? s[0][c] ^ previous[c] : s[0][c]);
  }
}

using RunFunction = void (*)(uint32_t const*, unsigned char const*, unsigned char*, unsigned int,
                             AES::BlockMode);

// The six valid (Nb, Nr) pairs; nullptr for an object without parameters.
RunFunction selectRun(int nb, int nr, bool encrypt) {
  switch (nb * 100 + nr) {
    case 410: return encrypt ? encryptRun<4, 10> : decryptRun<4, 10>;
    case 412: return encrypt ? encryptRun<4, 12> : decryptRun<4, 12>;
    case 414: return encrypt ? encryptRun<4, 14> : decryptRun<4, 14>;
    case 612: return encrypt ? encryptRun<6, 12> : decryptRun<6, 12>;
    case 614: return encrypt ? encryptRun<6, 14> : decryptRun<6, 14>;
    case 814: return encrypt ? encryptRun<8, 14> : decryptRun<8, 14>;
    default: return nullptr;
  }
}

}  // namespace

AES::AES() : Nb(0), Nk(0), Nr(0), W() { ensureTables(); }

void AES::SetParameters(int keyBits, int blockBits) {
  Nb = Nk = Nr = 0;
  auto valid = [](int bits) { return bits == 128 || bits == 192 || bits == 256; };
  if (!valid(keyBits) || !valid(blockBits)) return;
  Nk = keyBits / 32;
  Nb = blockBits / 32;
  Nr = parameters[(Nb - 4) / 2][(Nk - 4) / 2];
}

void AES::KeyExpansion(unsigned char const* key) {
  LANG_ASSERT(Nk > 0);
  for (int i = 0; i < Nk; ++i) W[i] = load32(key + 4 * i);
  int const total = Nb * (Nr + 1);
  for (int i = Nk; i < total; ++i) {
    uint32_t t = W[i - 1];
    if (i % Nk == 0) {
      t = SubByte((t >> 8) | (t << 24)) ^ tables.Rcon[i / Nk];
    } else if (Nk > 6 && i % Nk == 4) {
      t = SubByte(t);
    }
    W[i] = W[i - Nk] ^ t;
  }
}

void AES::StartEncryption(unsigned char const* key) { KeyExpansion(key); }

void AES::StartDecryption(unsigned char const* key) {
  KeyExpansion(key);
  // Equivalent inverse cipher: InvMixColumns on the inner round keys, then the
  // round keys in reverse order.
  for (int i = Nb; i < Nr * Nb; ++i) {
    uint32_t const w = W[i];
    unsigned char const b0 = row(w, 0), b1 = row(w, 1), b2 = row(w, 2), b3 = row(w, 3);
    W[i] = bytesToWord(GF2_8_mult(b0, 14) ^ GF2_8_mult(b1, 11) ^ GF2_8_mult(b2, 13) ^ GF2_8_mult(b3, 9),
                       GF2_8_mult(b0, 9) ^ GF2_8_mult(b1, 14) ^ GF2_8_mult(b2, 11) ^ GF2_8_mult(b3, 13),
                       GF2_8_mult(b0, 13) ^ GF2_8_mult(b1, 9) ^ GF2_8_mult(b2, 14) ^ GF2_8_mult(b3, 11),
                       GF2_8_mult(b0, 11) ^ GF2_8_mult(b1, 13) ^ GF2_8_mult(b2, 9) ^ GF2_8_mult(b3, 14));
  }
  for (int r = 0; r < Nr / 2; ++r) {
    for (int c = 0; c < Nb; ++c) {
      uint32_t const t = W[r * Nb + c];
      W[r * Nb + c] = W[(Nr - r) * Nb + c];
      W[(Nr - r) * Nb + c] = t;
    }
  }
}

void AES::EncryptBlock(unsigned char const* in, unsigned char* out) { Encrypt(in, out, 1, ECB); }

void AES::DecryptBlock(unsigned char const* in, unsigned char* out) { Decrypt(in, out, 1, ECB); }

void AES::Encrypt(unsigned char const* in, unsigned char* out, unsigned int blocks, BlockMode mode) {
  if (blocks == 0) return;
  LANG_ASSERT_TEXT(mode == ECB || mode == CBC, "!\"Unknown mode!\"");
  RunFunction const run = selectRun(Nb, Nr, true);
  LANG_ASSERT(run);
  run(W, in, out, blocks, mode);
}

void AES::Decrypt(unsigned char const* in, unsigned char* out, unsigned int blocks, BlockMode mode) {
  if (blocks == 0) return;
  LANG_ASSERT_TEXT(mode == ECB || mode == CBC, "!\"Unknown mode!\"");
  RunFunction const run = selectRun(Nb, Nr, false);
  LANG_ASSERT(run);
  run(W, in, out, blocks, mode);
}
