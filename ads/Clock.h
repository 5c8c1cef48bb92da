#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>

namespace vnt {
namespace ads {

// The monotonic clock of the ad sessions, ready ages and display intervals:
// lang::System::currentTimeMillis unless a test put its own clock in. Any thread.
int64_t currentTimeMillis();

namespace detail {
// Replaces the clock (null restores the monotonic one).
void setClock(int64_t (*clock)());
}  // namespace detail

}  // namespace ads
}  // namespace vnt
