#include "lang/Analytics.h"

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

template <typename Call>
void broadcast(std::string const& name, std::map<std::string, std::string> const& parameters, Call call) {
  Registry::SnapshotPtr s = registry().snapshot();
  if (!s) return;
  Registry::DispatchScope scope;
  Event event;
  event.timestamp = log::getTimestamp();
  event.name = name;
  event.parameters = parameters;
  for (Listener* listener : s->listeners) call(*listener, event);
}

}  // namespace

void log(std::string const& name, std::map<std::string, std::string> const& parameters) {
  broadcast(name, parameters, [](Listener& l, Event const& e) { l.onAnalyticsEvent(e); });
}

void logCommon(std::map<std::string, std::string> const& parameters) {
  broadcast(std::string(), parameters, [](Listener& l, Event const& e) { l.onAnalyticsCommonParameters(e); });
}

void addListener(Listener* listener) { registry().add(listener); }

void removeListener(Listener* listener) { registry().remove(listener); }

}  // namespace analytics
}  // namespace lang
