#include "analytics/EventConverter.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace vnt {
namespace analytics {

Event EventConverter::eventToCollectorEvent(lang::analytics::Event const& event, int serverTimeOffsetSeconds) {
  Event converted;
  moveToCollectorEvent(lang::analytics::Event(event), serverTimeOffsetSeconds, &converted);
  return converted;
}

void EventConverter::moveToCollectorEvent(lang::analytics::Event&& event, int serverTimeOffsetSeconds,
                                          Event* converted) {
  converted->set_type(std::move(event.name));
  converted->set_timestamp(timeToString(event.timestamp + static_cast<long long>(serverTimeOffsetSeconds) * 1000));
  while (!event.parameters.empty()) {
    auto entry = event.parameters.extract(event.parameters.begin());
    Parameter* parameter = converted->add_parameters();
    parameter->set_key(std::move(entry.key()));
    parameter->set_value(std::move(entry.mapped()));
  }
}

std::string EventConverter::timeToString(long long const& milliseconds) {
  long long const seconds = milliseconds / 1000;
  long long const millis = milliseconds - seconds * 1000;
  std::time_t const time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::string();
  // "%Y-%m-%dT%H:%M:%S", a dot, three millisecond digits, then "%z".
  char date[32];
  char zone[16];
  char fraction[24];
  std::size_t const dateLength = std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::size_t const zoneLength = std::strftime(zone, sizeof zone, "%z", &local);
  if (dateLength == 0) return std::string();
  std::snprintf(fraction, sizeof fraction, ".%3.3lld", millis);
  return std::string(date, dateLength) + fraction + std::string(zone, zoneLength);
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
