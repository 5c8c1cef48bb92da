#pragma once

#include <cstddef>

namespace util {
namespace detail {

// Fills `size` bytes from the operating system's random source. Throws
// lang::Exception when the source fails.
void fillSystemRandom(unsigned char* data, std::size_t size);

}  // namespace detail
}  // namespace util
