/*
 * Converts framework analytics records into collector messages, copying the name and parameters
 * and turning the logged time, corrected by the server offset, into local time text.
 */
#include "analytics/EventConverter.h"

#include <cstdio>
#include <ctime>

namespace vnt {
namespace analytics {

Event EventConverter::eventToCollectorEvent(lang::analytics::Event const& event, int serverTimeOffsetSeconds) {
  Event converted;
  copyTypeAndParameters(event, &converted);
  converted.set_timestamp(timeStamp(event.timestamp, serverTimeOffsetSeconds));
  return converted;
}

void EventConverter::copyTypeAndParameters(lang::analytics::Event const& event, Event* converted) {
  converted->set_type(event.name);
  // Makes room for all parameters at once, so the repeated field does not grow step by step in the
  // loop.
  converted->mutable_parameters()->Reserve(static_cast<int>(event.parameters.size()));
  for (auto const& entry : event.parameters) {
    Parameter* parameter = converted->add_parameters();
    parameter->set_key(entry.first);
    parameter->set_value(entry.second);
  }
}

std::string EventConverter::timeStamp(long long milliseconds, int serverTimeOffsetSeconds) {
  // The offset is widened before multiplying; as an int, 3000000 seconds times 1000 would
  // overflow.
  return timeToString(milliseconds + static_cast<long long>(serverTimeOffsetSeconds) * 1000);
}

std::string EventConverter::timeToString(long long const& milliseconds) {
  // For example, 1433156709042 splits into 1433156709 seconds and 42 milliseconds, which is
  // printed as ".042".
  long long const seconds = milliseconds / 1000;
  long long const millis = milliseconds - seconds * 1000;
  std::time_t const time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::string();
  // "%Y-%m-%dT%H:%M:%S", a dot, three millisecond digits, then "%z", built in
  // one buffer: one allocation per time stamp.
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  if (length == 0) return std::string();
  int const fraction = std::snprintf(text + length, sizeof text - length, ".%3.3lld", millis);
  // snprintf returns the length it wanted to write, so a value that reaches the remaining room
  // means the text was cut off.
  if (fraction < 0 || static_cast<std::size_t>(fraction) >= sizeof text - length) return std::string();
  length += static_cast<std::size_t>(fraction);
  // Where no zone can be determined, "%z" adds nothing and the text ends after the milliseconds.
  length += std::strftime(text + length, sizeof text - length, "%z", &local);
  return std::string(text, length);
}

std::string EventConverter::eventToString(Event const& event) {
  std::string text = "[CONVERTED ORNVALE EVENT]: " + event.type() + "(" + event.timestamp() + ") {\n";
  for (Parameter const& parameter : event.parameters())
    text += "  \"" + parameter.key() + "\" : \"" + parameter.value() + "\"\n";
  text += "}\n";
  return text;
}

}  // namespace analytics
}  // namespace vnt
