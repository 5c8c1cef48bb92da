/*
 * Converts attribute maps to JSON and back for the matchmaking requests, dropping values that have
 * no counterpart on the other side, and encodes a name so that it fills exactly one step of a
 * request path.
 */
#include "matchmaking/MatchmakingJson.h"

#include "lang/Log.h"
#include "vnt/Utils.h"

namespace vnt {
namespace matchmaking {

namespace {

char const* const TAG = "CirrantOfflineMatchmaker_Impl";

}  // namespace

util::JSON variantMapToJson(std::map<std::string, Variant> const& values) {
  util::JSON json;
  for (auto const& entry : values) {
    Variant const& value = entry.second;
    switch (value.getVariantType()) {
      case Variant::VARIANT_STRING: json[entry.first] = value.stringValue(); break;
      case Variant::VARIANT_BOOL: json[entry.first] = value.boolValue(); break;
      // The writer prints a number's double: integers past 2^53 arrive rounded.
      case Variant::VARIANT_INTEGER: json[entry.first] = value.intValue(); break;
      case Variant::VARIANT_DOUBLE: json[entry.first] = value.doubleValue(); break;
      default:
        LANG_LOG(TAG, lang::log::PRIORITY_INFO, "JSON parse error: unsupported property value type for %s",
                 entry.first.c_str());
        break;
    }
  }
  return json;
}

std::map<std::string, Variant> jsonToMapOfVariant(char const* text) {
  std::map<std::string, Variant> values;
  // Both steps that can reject the text, parse and getObject, come before the first insertion, so
  // a failure leaves the map empty.
  try {
    util::JSON json;
    json.parse(text ? text : "");
    for (auto const& member : json.getObject()) {
      util::JSON const& value = member.second;
      char const* const name = member.first.c_str();
      if (value.isNull()) {
        LANG_LOG(TAG, lang::log::PRIORITY_INFO, "JSON parse error: Ignoring Null value for %s.", name);
      } else if (value.isBool()) {
        values[member.first] = Variant(value.getBool());
      } else if (value.isNumber()) {
        // Kinds do not survive a round trip: an integer 5 written by variantMapToJson is read back
        // here as the double 5.0.
        values[member.first] = Variant(value.getDouble());
      } else if (value.isString()) {
        values[member.first] = Variant(value.getString());
      } else {
        LANG_LOG(TAG, lang::log::PRIORITY_INFO,
                 "JSON parse error: property value not supported for %s. Ignoring the property", name);
      }
    }
  } catch (util::JSON::JSONException const& e) {
    LANG_LOG("CirrantManager", lang::log::PRIORITY_ERROR, "JSON object parsing failed: '%s'", e.what());
  }
  return values;
}

bool pathSegment(std::string const& name, std::string& segment) {
  // Encoding would not help for these two, since a dot is an unreserved character and stays as it
  // is. A slash needs no such check: "a/b" becomes "a%2Fb", still one segment. On false, `segment`
  // is left untouched.
  if (name == "." || name == "..") return false;
  segment = Utils::URLEncode(name);
  return true;
}

}  // namespace matchmaking
}  // namespace vnt
