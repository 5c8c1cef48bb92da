#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lang {
namespace analytics {

// One analytics event as handed to the listeners; a common-parameters event has
// an empty name.
struct Event {
  int64_t timestamp = 0;  // epoch milliseconds from the log clock
  std::string name;
  std::map<std::string, std::string> parameters;
};

// Registers itself explicitly (addListener(this)); constructing one registers
// nothing. The callbacks run on the producer's thread, possibly on several
// threads at once, and must not add or remove listeners.
class Listener {
 public:
  Listener() = default;
  virtual void onAnalyticsEvent(Event const& event) = 0;
  // The same event handed over to keep: the last listener an event reaches gets it
  // this way, so that it can take the event without copying it. By default the
  // form above.
  virtual void onAnalyticsEventToKeep(Event&& event) { onAnalyticsEvent(event); }
  virtual void onAnalyticsCommonParameters(Event const& event) = 0;
  virtual ~Listener() = default;
};

// Hands the event at once, on the calling thread, to every registered listener in
// ascending address order. With no listener the event is dropped. The parameters
// are copied once (moved, when handed over).
void log(std::string const& name, std::map<std::string, std::string> const& parameters);
void log(std::string const& name, std::map<std::string, std::string>&& parameters);
// Hands over the parameters the consumer attaches to every later event.
void logCommon(std::map<std::string, std::string> const& parameters);

// Safe while other threads broadcast. Adding a listener twice registers it once.
void addListener(Listener* listener);
// Returns once no broadcast can still reach `listener`, so it may be destroyed
// right after: do not call it while holding a lock that its callbacks take.
void removeListener(Listener* listener);

}  // namespace analytics
}  // namespace lang
