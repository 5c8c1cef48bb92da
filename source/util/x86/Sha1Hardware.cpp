#include "source/util/x86/Sha1Hardware.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace util {
namespace sha1 {

bool shaExtensionsSupported() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool const ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  bool const sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// Four rounds per step over a four-word message group. m[g % 4] holds group g
// when step g uses it; the step also advances the schedule: it completes group
// g + 1 (msg2), adds group g into group g + 2 (the W[t-8] term) and starts group
// g + 3 (msg1), each only while such a group is still to come.
#define VNT_SHA1_STEP(g)                                                      \
  e = _mm_sha1nexte_epu32(saved, m[(g) % 4]);                                 \
  saved = abcd;                                                               \
  abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                               \
  if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
  if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]);     \
  if ((g) >= 1 && (g) <= 16) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4])

__attribute__((target("sha,ssse3,sse4.1"))) void compressShaExtensions(uint32_t* state, unsigned char const* blocks,
                                                                        size_t count) {
  // Big-endian words, and the word order reversed: the instructions keep a in the top lane.
  __m128i const order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    __m128i const abcdBefore = abcd;
    __m128i const eBefore = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(blocks + 16 * i)), order);

    __m128i e = _mm_add_epi32(e0, m[0]);
    __m128i saved = abcd;  // a..d before the latest four rounds: the next e comes from its a
    abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
    VNT_SHA1_STEP(1); VNT_SHA1_STEP(2); VNT_SHA1_STEP(3); VNT_SHA1_STEP(4);
    VNT_SHA1_STEP(5); VNT_SHA1_STEP(6); VNT_SHA1_STEP(7); VNT_SHA1_STEP(8);
    VNT_SHA1_STEP(9); VNT_SHA1_STEP(10); VNT_SHA1_STEP(11); VNT_SHA1_STEP(12);
    VNT_SHA1_STEP(13); VNT_SHA1_STEP(14); VNT_SHA1_STEP(15); VNT_SHA1_STEP(16);
    VNT_SHA1_STEP(17); VNT_SHA1_STEP(18); VNT_SHA1_STEP(19);

    e0 = _mm_sha1nexte_epu32(saved, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef VNT_SHA1_STEP

}  // namespace sha1
}  // namespace util

#else

namespace util {
namespace sha1 {

bool shaExtensionsSupported() { return false; }
void compressShaExtensions(uint32_t*, unsigned char const*, size_t) {}

}  // namespace sha1
}  // namespace util

#endif
