/*
 * Time reads go through one atomic pointer that may be replaced from another thread; null selects
 * the system clock, and each read loads the pointer once.
 */
#include "ads/Clock.h"

#include <atomic>

#include "lang/System.h"

namespace vnt {
namespace ads {

namespace {
std::atomic<int64_t (*)()> s_clock{nullptr};
}

int64_t currentTimeMillis() {
  int64_t (*clock)() = s_clock.load(std::memory_order_acquire);
  return clock ? clock() : lang::System::currentTimeMillis();
}

namespace detail {
void setClock(int64_t (*clock)()) { s_clock.store(clock, std::memory_order_release); }
}  // namespace detail

}  // namespace ads
}  // namespace vnt
