#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt {
namespace crc32 {

// CRC-32 folding with carry-less multiplication (PCLMULQDQ, SSE4.1). Call only
// where carrylessSupported() is true; elsewhere it is never compiled in and the
// check is false. Takes and returns the inverted running value, over `length`
// bytes: a multiple of 16, at least 64.
bool carrylessSupported();
uint32_t foldCarryless(uint32_t crc, unsigned char const* data, size_t length);

}  // namespace crc32
}  // namespace vnt
