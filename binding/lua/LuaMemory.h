#pragma once

#include <cstdint>

namespace vnt {
namespace lua {

// Bytes of physical memory of this machine; the largest value when unknown.
uint64_t physicalMemoryBytes();

}  // namespace lua
}  // namespace vnt
