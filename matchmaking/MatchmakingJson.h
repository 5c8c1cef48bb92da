#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "util/JSON.h"
#include "vnt/Variant.h"

namespace vnt {
namespace matchmaking {

// Strings, booleans, integers and doubles become JSON members in key order;
// values of kind VARIANT_NONE are left out (one INFO line each). Null when
// nothing was written, else an object.
util::JSON variantMapToJson(std::map<std::string, Variant> const& values);

// The members of a JSON object: booleans, strings, and numbers as doubles; null,
// array and object members are left out (one INFO line each). Text that does not
// parse, or is not an object, gives an empty map (one ERROR line). Never throws.
std::map<std::string, Variant> jsonToMapOfVariant(char const* text);

// `name` as one path segment of a matchmaking method: percent-encoded but for the
// unreserved characters. False for "." and "..", which a server would take as
// path steps.
bool pathSegment(std::string const& name, std::string& segment);

}  // namespace matchmaking
}  // namespace vnt
