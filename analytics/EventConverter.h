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
  // The same into `converted` (a new message) but for the time stamp, which the
  // caller sets from timeStamp(): the copy is quick enough to run under the event
  // queue's lock, the time formatting is not.
  static void copyTypeAndParameters(lang::analytics::Event const& event, Event* converted);
  // The time stamp of an event logged at `milliseconds`, shifted by the offset.
  static std::string timeStamp(long long milliseconds, int serverTimeOffsetSeconds);
  // Epoch milliseconds as local time, e.g. "2015-06-01T14:05:09.042+0300"; empty
  // when the time cannot be formatted.
  static std::string timeToString(long long const& milliseconds);
  // A readable dump, for debugging.
  static std::string eventToString(Event const& event);
};

}  // namespace analytics
}  // namespace vnt
