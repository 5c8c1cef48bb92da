// The machine's physical memory, for the lists' size check.

#include <unistd.h>

#include <cstdint>
#include <limits>

#include "binding/lua/LuaMemory.h"

namespace vnt {
namespace lua {

uint64_t physicalMemoryBytes() {
  long const pages = sysconf(_SC_PHYS_PAGES);
  long const pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                   : std::numeric_limits<uint64_t>::max();
}

}  // namespace lua
}  // namespace vnt
