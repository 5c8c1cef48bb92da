#pragma once

#include <map>
#include <string>
#include <utility>

#include "lang/PropertyObject.h"
#include "util/JSON.h"

// JSON form of a property container: each class-declared property as a member
// under its name, and each dynamic one under "DynamicProperties", name, with its
// value in "data" and its type string in "type".
//
// The conversion goes through a process-wide table from type string to a writer
// and a reader. It is empty until createJSONPropertyConverters() fills it; fill it
// once at start-up, before conversions run on other threads (reading it takes no
// lock).

namespace util {

// Sets `target` to the value of the named property.
using JSONPropertyWriter = void (*)(JSON& target, lang::PropertyObject const& object, std::string const& name);
// Sets the named class-declared property from `source` when `typeName` is null,
// otherwise registers a dynamic property of that name holding the value.
using JSONPropertyReader = void (*)(JSON const& source, lang::PropertyObject& object, std::string const& name,
                                    char const* typeName);
using JSONPropertyConverters = std::map<std::string, std::pair<JSONPropertyWriter, JSONPropertyReader>>;

JSONPropertyConverters& getJSONPropertyConverters();
// Adds (or replaces) the converters of the seventeen property value types.
void createJSONPropertyConverters();

// Writes the properties that have a converter into `out` (made an Object when Null;
// BadType when it is neither Null nor an Object). Other members of `out` stay.
void toJSON(lang::PropertyObject const& object, JSON& out);
// Sets the class-declared properties that `in` names and registers its dynamic
// ones. `in` must be an Object. JSON type errors throw BadType / KeyNotFound, a
// dynamic name already held throws lang::Exception; nothing is undone on failure.
void fromJSON(lang::PropertyObject& object, JSON const& in);

}  // namespace util
