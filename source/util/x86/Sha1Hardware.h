#pragma once

#include <cstddef>
#include <cstdint>

namespace util {
namespace sha1 {

// SHA-1 with the x86 SHA extensions (SHA, SSSE3, SSE4.1). Call only where
// shaExtensionsSupported() is true; elsewhere it is never compiled in and the
// check is false.
bool shaExtensionsSupported();
void compressShaExtensions(uint32_t* state, unsigned char const* blocks, size_t count);

}  // namespace sha1
}  // namespace util
