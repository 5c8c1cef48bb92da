#include "fuzz/json_roundtrip.h"

#include <cstring>
#include <map>

#include "external/vjson/vjson.h"
#include "lang/Printf.h"
#include "lang/String.h"
#include "util/JSON.h"

namespace jsonfuzz {

namespace {

using util::JSON;

// The bytes the parser makes of a string that the writer escaped: a high-low
// surrogate pair as one 4-byte UTF-8 sequence, every other UTF-16 unit on its own
// as 1 to 3 bytes; a NUL unit ends the string.
std::string afterWriting(std::string const& text) {
  std::string out;
  auto const units = lang::string::toUTF16string(text);
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned int const unit = units[i];
    if (unit == 0) break;
    unsigned int const next = i + 1 < units.size() ? units[i + 1] : 0u;
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      unsigned int const full = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
      out += static_cast<char>(0xF0 | (full >> 18));
      out += static_cast<char>(0x80 | ((full >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((full >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (full & 0x3F));
      ++i;
    } else if (unit <= 0x7F) {
      out += static_cast<char>(unit);
    } else if (unit <= 0x7FF) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

// Whether `b` is what parsing the written text of `a` must give.
bool sameAfterWriting(JSON const& a, JSON const& b) {
  switch (a.getType()) {
    case JSON::Null: return b.isNull();
    case JSON::Bool: return b.isBool() && a.getBool() == b.getBool();
    case JSON::Number: {
      JSON const expected = JSON().parse("[" + JSON(a.getDouble()).toString(false) + "]")[0ul];
      return expected == b;
    }
    case JSON::String: return b.isString() && afterWriting(a.getString()) == b.getString();
    case JSON::Array: {
      if (!b.isArray() || a.getArray().size() != b.getArray().size()) return false;
      for (size_t i = 0; i < a.getArray().size(); ++i) {
        if (!sameAfterWriting(a.getArray()[i], b.getArray()[i])) return false;
      }
      return true;
    }
    case JSON::Object: {
      if (!b.isObject()) return false;
      // Keys that write alike collapse into one member, the last in key order.
      std::map<std::string, JSON const*> expected;
      for (auto const& member : a.getObject()) expected[afterWriting(member.first)] = &member.second;
      if (expected.size() != b.getObject().size()) return false;
      for (auto const& member : expected) {
        if (!b.has(member.first) || !sameAfterWriting(*member.second, b.get(member.first))) return false;
      }
      return true;
    }
  }
  return false;
}

// Same types and parts, numbers compared bit for bit (a NaN equals itself).
bool identical(JSON const& a, JSON const& b) {
  if (a.getType() != b.getType()) return false;
  switch (a.getType()) {
    case JSON::Null: return true;
    case JSON::Bool: return a.getBool() == b.getBool();
    case JSON::Number: {
      double const x = a.getDouble();
      double const y = b.getDouble();
      return a.getInt64() == b.getInt64() && std::memcmp(&x, &y, sizeof x) == 0;
    }
    case JSON::String: return a.getString() == b.getString();
    case JSON::Array: {
      if (a.getArray().size() != b.getArray().size()) return false;
      for (size_t i = 0; i < a.getArray().size(); ++i) {
        if (!identical(a.getArray()[i], b.getArray()[i])) return false;
      }
      return true;
    }
    case JSON::Object: {
      if (a.getObject().size() != b.getObject().size()) return false;
      for (auto i = a.getObject().begin(), j = b.getObject().begin(); i != a.getObject().end(); ++i, ++j) {
        if (i->first != j->first || !identical(i->second, j->second)) return false;
      }
      return true;
    }
  }
  return false;
}

// How a parse ended: the error's message, line, reason and excerpt, if any, and
// the value as it was left.
struct Outcome {
  std::string error;
  JSON value;
};

std::string describe(JSON::ParseError const& e) {
  return std::string(e.what()) + "|" + std::to_string(e.getLine()) + "|" + e.getReason() + "|" + e.getInput();
}

// The tokenizer's node tree converted into a value, with the message parse gives
// for a tokenizer error.
Outcome throughNodeTree(std::string const& text) {
  Outcome out;
  if (text.empty()) return out;
  std::string copy(text);
  block_allocator allocator(0x20000);
  char* position = nullptr;
  char const* reason = nullptr;
  int line = 0;
  json_value* root;
  {
    lang::CLocaleScope cLocale;
    root = json_parse(&copy[0], &position, &reason, &line, &allocator);
  }
  if (!root) {
    if (!position) return out;
    size_t length = 0;
    while (length < 80 && position[length] != 0 && position[length] != '\n') ++length;
    std::string const input(position, length);
    out.error = "Parsing JSON failed!\nReason: " + std::string(reason) + "\nLine: " + std::to_string(line) +
                "\nInput: \"" + input + "\"|" + std::to_string(line) + "|" + reason + "|" + input;
    return out;
  }
  try {
    out.value = root;
  } catch (JSON::ParseError const& e) {
    out.error = describe(e);
  }
  return out;
}

}  // namespace

std::string checkJsonText(uint8_t const* data, size_t size) {
  std::string const text(reinterpret_cast<char const*>(data), size);
  Outcome direct;
  try {
    direct.value.parse(text);
  } catch (JSON::ParseError const& e) {
    direct.error = describe(e);
  }
  Outcome const tree = throughNodeTree(text);
  if (direct.error != tree.error) return "parse fails as \"" + direct.error + "\", the node tree as \"" + tree.error + "\"";
  if (!identical(direct.value, tree.value)) {
    return "parse leaves " + direct.value.toString(false) + ", the node tree " + tree.value.toString(false);
  }
  if (!direct.error.empty()) return std::string();

  JSON const& first = direct.value;
  // Only an empty text gives a root that is no container, and its text "null" is
  // no document.
  if (first.isNull()) return std::string();

  std::string const written = first.toString(false);
  JSON second;
  JSON readable;
  try {
    second.parse(written);
    readable.parse(first.toString(true));
  } catch (JSON::ParseError const& e) {
    return std::string("written text does not parse: ") + e.what() + "\n" + written;
  }
  if (!sameAfterWriting(first, second)) return "written text parses to another document: " + written;
  if (!(readable == second)) return "readable text parses to another document than compact text: " + written;

  std::string const rewritten = second.toString(false);
  JSON third;
  third.parse(rewritten);
  if (third.toString(false) != rewritten) return "writing is not stable: " + rewritten;

  JSON const copy(second);
  if (!(copy == second)) return "copy differs: " + written;
  return std::string();
}

}  // namespace jsonfuzz
