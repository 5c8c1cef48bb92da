#pragma once

#include <map>
#include <string>

namespace util {
class JSON;
}

namespace vnt {

typedef std::map<std::string, std::string> ConfigurationTable;

// The settings of a configuration object, each member's value as text: a boolean
// as "true"/"false", a number as its 64-bit integer view written unsigned (2.9
// gives "2", -1 gives "18446744073709551615"), a string as itself. Any other
// value type fails the whole object with vnt::Exception "JSON parse error when
// parsing session configuration: unsupported property value type" (status -1).
// A value that is not an object throws util::JSON::BadType.
ConfigurationTable convertConfiguration(util::JSON const& object);

// The table of a configuration reply or cache text: the members of its "config"
// object, or an empty table when it has none (the empty text included). Throws
// util::JSON::ParseError for text that is not JSON, and the conversion's
// exception.
ConfigurationTable parseConfigurationText(std::string const& text);

}  // namespace vnt
