#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/Messaging.h"

namespace vnt {

// Checks of the values that go into a messaging request's path, each
// percent-encoded into a segment of its own: "." and ".." would name another
// path and are refused like empty values.
namespace pathvalues {

inline bool isSegment(std::string const& value) { return value != "." && value != ".."; }

// A type is required; an id may be empty (the caller's own actor of that type).
inline bool isActor(Messaging::ActorHandle const& actor) {
  std::string const type = actor.getActorType();
  return !type.empty() && isSegment(type) && isSegment(actor.getId());
}

inline bool isActorWithId(Messaging::ActorHandle const& actor) { return isActor(actor) && !actor.getId().empty(); }

// An empty cursor means none.
inline bool isCursor(std::string const& cursor) { return isSegment(cursor); }

}  // namespace pathvalues
}  // namespace vnt
