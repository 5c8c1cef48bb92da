/*
 * Converts epoch seconds to a local calendar date; the outputs stay untouched on failure.
 */
#include <time.h>

#include <limits>

#include "channel/ChannelClock.h"

namespace channel {

bool localDate(int64_t time, int& year, int& month, int& day) {
  if (time < std::numeric_limits<time_t>::min() || time > std::numeric_limits<time_t>::max()) return false;
  time_t const t = static_cast<time_t>(time);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return false;
  // Fields stay in tm form: March 2024 gives year 124 and month 2.
  year = local.tm_year;
  month = local.tm_mon;
  day = local.tm_mday;
  return true;
}

}  // namespace channel
