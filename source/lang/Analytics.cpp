#include "lang/Analytics.h"

#include <cstddef>
#include <utility>

#include "lang/Log.h"
#include "source/lang/ListenerRegistry.h"

namespace lang {
namespace analytics {

namespace {

struct NoState {};
typedef detail::ListenerRegistry<Listener, NoState> Registry;

// Created on first use and never destroyed: workers may broadcast while the
// process exits.
Registry& registry() {
  static Registry* const s_registry = new Registry;
  return *s_registry;
}

// Builds the event only when someone listens. Every listener but the last sees it;
// the last one is handed it to keep.
template <typename Parameters, typename Call, typename Keep>
void broadcast(std::string const& name, Parameters&& parameters, Call call, Keep keep) {
  Registry::SnapshotPtr s = registry().snapshot();
  if (!s) return;
  Registry::DispatchScope scope;
  Event event;
  event.timestamp = log::getTimestamp();
  event.name = name;
  event.parameters = std::forward<Parameters>(parameters);
  std::size_t const count = s->listeners.size();
  for (std::size_t i = 0; i + 1 < count; ++i) call(*s->listeners[i], event);
  if (count > 0) keep(*s->listeners[count - 1], std::move(event));
}

void logEvent(Listener& l, Event const& e) { l.onAnalyticsEvent(e); }
void keepEvent(Listener& l, Event&& e) { l.onAnalyticsEventToKeep(std::move(e)); }
void logCommonParameters(Listener& l, Event const& e) { l.onAnalyticsCommonParameters(e); }

}  // namespace

void log(std::string const& name, std::map<std::string, std::string> const& parameters) {
  broadcast(name, parameters, logEvent, keepEvent);
}

void log(std::string const& name, std::map<std::string, std::string>&& parameters) {
  broadcast(name, std::move(parameters), logEvent, keepEvent);
}

void logCommon(std::map<std::string, std::string> const& parameters) {
  broadcast(std::string(), parameters, logCommonParameters,
            [](Listener& l, Event&& e) { l.onAnalyticsCommonParameters(e); });
}

void addListener(Listener* listener) { registry().add(listener); }

void removeListener(Listener* listener) { registry().remove(listener); }

}  // namespace analytics
}  // namespace lang
