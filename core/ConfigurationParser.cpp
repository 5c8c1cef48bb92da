/*
 * Turns a JSON object of settings into a flat table of strings, either directly or from the
 * "config" member of a text.
 */
#include "core/ConfigurationParser.h"

#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/Utils.h"

namespace vnt {

ConfigurationTable convertConfiguration(util::JSON const& object) {
  object.checkType(util::JSON::Object);
  ConfigurationTable table;
  for (auto const& member : object.getObject()) {
    util::JSON const& value = member.second;
    switch (value.getType()) {
      case util::JSON::Bool:
        table[member.first] = Utils::boolean_to_string(value.getBool());
        break;
      case util::JSON::Number:
        table[member.first] = Utils::uint64_to_string(value.getUInt64());
        break;
      case util::JSON::String:
        table[member.first] = value.getString();
        break;
      default:
        // One nested object, array or null loses the members converted before it too, as the table
        // is local; callers never see half a configuration.
        throw Exception("JSON parse error when parsing session configuration: unsupported property value type");
    }
  }
  return table;
}

ConfigurationTable parseConfigurationText(std::string const& text) {
  util::JSON document;
  document.parse(text);
  // Not an error: a caller that assigns the result ends up with no settings at all.
  if (!document.hasObject("config")) return ConfigurationTable();
  return convertConfiguration(document.get("config"));
}

}  // namespace vnt
