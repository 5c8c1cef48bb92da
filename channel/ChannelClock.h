#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>

namespace channel {

// Seconds since 1970 (UTC), from the system clock unless a source is installed.
int64_t unixTimeNow();
// Installs the clock unixTimeNow reads; null restores the system clock. For tests.
void setUnixTimeSource(int64_t (*source)());

// The local calendar date of a time: false when the platform cannot convert it.
bool localDate(int64_t time, int& year, int& month, int& day);

}  // namespace channel
