#include "core/crypto/x86/Crc32Hardware.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace vnt {
namespace crc32 {

bool carrylessSupported() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & (1u << 1)) && (c & (1u << 19));  // PCLMULQDQ, SSE4.1
}

namespace {

// Powers of x modulo the bit-reflected polynomial 0x104C11DB7 used to fold 512,
// 128 and 64 bits ahead, then the polynomial and its Barrett constant.
alignas(16) uint64_t const kFold512[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) uint64_t const kFold128[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) uint64_t const kFold64[2] = {0x0163cd6124, 0x0000000000};
alignas(16) uint64_t const kBarrett[2] = {0x01db710641, 0x01f7011641};

#define VNT_CLMUL __attribute__((target("pclmul,sse4.1")))

VNT_CLMUL inline __m128i load(unsigned char const* p) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }

// x moved `k` bits forward (k one of the pairs above), added to `next`.
VNT_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i const low = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), low);
}

}  // namespace

VNT_CLMUL uint32_t foldCarryless(uint32_t crc, unsigned char const* data, size_t length) {
  // Four lanes of 128 bits, folded 512 bits forward at a time.
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  length -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<__m128i const*>(kFold512));
  for (; length >= 64; data += 64, length -= 64) {
    x1 = fold(x1, k, load(data));
    x2 = fold(x2, k, load(data + 16));
    x3 = fold(x3, k, load(data + 32));
    x4 = fold(x4, k, load(data + 48));
  }

  // The four lanes into one, then the remaining 16-byte blocks.
  k = _mm_load_si128(reinterpret_cast<__m128i const*>(kFold128));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; length >= 16; data += 16, length -= 16) x1 = fold(x1, k, load(data));

  // 128 bits to 64, then Barrett reduction to 32.
  __m128i const low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(kFold64));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<__m128i const*>(kBarrett));
  x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10), low32);
  x2 = _mm_clmulepi64_si128(x2, k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#undef VNT_CLMUL

}  // namespace crc32
}  // namespace vnt

#else

namespace vnt {
namespace crc32 {

bool carrylessSupported() { return false; }
uint32_t foldCarryless(uint32_t crc, unsigned char const*, size_t) { return crc; }

}  // namespace crc32
}  // namespace vnt

#endif
