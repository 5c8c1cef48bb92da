#include "core/crypto/CRC32.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/crypto/x86/Crc32Hardware.h"

namespace vnt {

namespace {

// Slicing-by-16 tables, computed at compile time: table 0 is the classic
// byte-wise table (crc32_tab), table k advances a byte that lies k bytes further
// back.
struct Crc32Tables {
  uint32_t t[16][256];

  constexpr Crc32Tables() : t() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 16; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
  }
};

constexpr Crc32Tables kTables;
constexpr uint32_t const (&crc32_tab)[256] = kTables.t[0];

static_assert(crc32_tab[1] == 0x77073096u && crc32_tab[255] == 0x2D02EF8Du, "CRC-32 table");

// Advances the inverted running value `c` over `length` bytes with the tables.
uint32_t crc32Portable(uint32_t c, unsigned char const* p, size_t length) {
  auto const& t = kTables.t;
  // Sixteen bytes per step, read as four little-endian words; the sixteen
  // look-ups are independent of each other.
  while (length >= 16) {
    uint32_t w[4];
    std::memcpy(w, p, 16);
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
      for (auto& x : w) x = __builtin_bswap32(x);
    }
    w[0] ^= c;
    c = t[15][w[0] & 0xFF] ^ t[14][(w[0] >> 8) & 0xFF] ^ t[13][(w[0] >> 16) & 0xFF] ^ t[12][w[0] >> 24] ^
        t[11][w[1] & 0xFF] ^ t[10][(w[1] >> 8) & 0xFF] ^ t[9][(w[1] >> 16) & 0xFF] ^ t[8][w[1] >> 24] ^
        t[7][w[2] & 0xFF] ^ t[6][(w[2] >> 8) & 0xFF] ^ t[5][(w[2] >> 16) & 0xFF] ^ t[4][w[2] >> 24] ^
        t[3][w[3] & 0xFF] ^ t[2][(w[3] >> 8) & 0xFF] ^ t[1][(w[3] >> 16) & 0xFF] ^ t[0][w[3] >> 24];
    p += 16;
    length -= 16;
  }
  while (length--) c = crc32_tab[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

std::atomic<bool> s_forcePortable{false};

bool useCarryless() {
  static bool const s_supported = crc32::carrylessSupported();
  return s_supported && !s_forcePortable.load(std::memory_order_relaxed);
}

// Continues a CRC-32 over `length` further bytes; `crc` is a previous result, or
// 0 to start. Carry-less multiplication takes the whole 16-byte blocks of inputs
// long enough to pay for its set-up, the tables the rest.
unsigned int update(unsigned int crc, void const* data, size_t length) {
  unsigned char const* p = static_cast<unsigned char const*>(data);
  uint32_t c = ~static_cast<uint32_t>(crc);
  if (length >= 64 && useCarryless()) {
    size_t const folded = length & ~size_t(15);
    c = crc32::foldCarryless(c, p, folded);
    p += folded;
    length -= folded;
  }
  return ~crc32Portable(c, p, length);
}

}  // namespace

unsigned int CRC32::get(std::string const& data) { return update(0, data.data(), data.size()); }

namespace crc32 {

bool hardwareAvailable() { return carrylessSupported(); }

void forcePortable(bool portable) { s_forcePortable.store(portable, std::memory_order_relaxed); }

}  // namespace crc32

}  // namespace vnt
