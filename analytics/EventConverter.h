#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "analytics/analyticsevents.pb.h"
#include "lang/Analytics.h"

namespace vnt {
namespace analytics {

// Turns framework analytics records into collector events.
class EventConverter {
 public:
  // Type = name, time stamp shifted by the offset, parameters in name order.
  static Event eventToCollectorEvent(lang::analytics::Event const& event, int serverTimeOffsetSeconds);
  // The same into `converted` (a new message), whose texts are taken from `event`
  // rather than copied.
  static void moveToCollectorEvent(lang::analytics::Event&& event, int serverTimeOffsetSeconds, Event* converted);
  // Epoch milliseconds as local time, e.g. "2015-06-01T14:05:09.042+0300"; empty
  // when the time cannot be formatted.
  static std::string timeToString(long long const& milliseconds);
  // A readable dump, for debugging.
  static std::string eventToString(Event const& event);
};

}  // namespace analytics
}  // namespace vnt
