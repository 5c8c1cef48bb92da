#pragma once

#include <cstddef>
#include <cstdint>

namespace util {
namespace sha1 {

// The SHA-1 compression of `count` consecutive 64-byte blocks into a five-word
// state. Uses the CPU's SHA extensions where it has them (decided once, on first
// use), else portable code; both give the same result. Safe on any thread.
void compress(uint32_t* state, unsigned char const* blocks, size_t count);

// The portable code, whatever the CPU.
void compressPortable(uint32_t* state, unsigned char const* blocks, size_t count);

// For tests: whether the CPU path exists here, and a switch that makes compress
// use the portable code (true) or the path chosen at start (false).
bool hardwareAvailable();
void forcePortable(bool portable);

}  // namespace sha1
}  // namespace util
