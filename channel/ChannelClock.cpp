/*
 * Reads the time through an atomic function pointer, loaded once per call so that the test and the
 * call see one value.
 */
#include "channel/ChannelClock.h"

#include <atomic>
#include <ctime>

namespace channel {

namespace {

std::atomic<int64_t (*)()> s_source{nullptr};

}  // namespace

int64_t unixTimeNow() {
  int64_t (*const source)() = s_source.load();
  return source ? source() : static_cast<int64_t>(std::time(nullptr));
}

void setUnixTimeSource(int64_t (*source)()) { s_source.store(source); }

}  // namespace channel
