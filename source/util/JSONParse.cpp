#include <string>

#include "external/vjson/vjson.h"
#include "lang/Printf.h"
#include "util/JSON.h"

namespace util {

namespace {

unsigned long const BLOCK_SIZE = 0x20000;
size_t const EXCERPT_LIMIT = 80;

// The text at the error up to the end of its line, at most 80 bytes.
std::string excerpt(char const* position) {
  size_t length = 0;
  while (length < EXCERPT_LIMIT && position[length] != 0 && position[length] != '\n') ++length;
  return std::string(position, length);
}

long long truncateToInt64(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return static_cast<long long>(value);
  return static_cast<long long>(0x8000000000000000ULL);
}

}  // namespace

JSON& JSON::parse(std::string const& text) {
  if (text.empty()) {
    *this = JSON();
    return *this;
  }
  std::string copy(text);  // the tokenizer decodes in place; c_str() gives the final NUL
  block_allocator allocator(BLOCK_SIZE);
  char* errorPosition = nullptr;
  char const* errorReason = nullptr;
  int errorLine = 0;
  json_value* root;
  {
    // strtod reads numbers in the C locale whatever the host has set.
    lang::CLocaleScope cLocale;
    root = json_parse(&copy[0], &errorPosition, &errorReason, &errorLine, &allocator);
  }
  if (!root) {
    // A text that starts with NUL holds nothing, as the empty text.
    if (!errorPosition) {
      *this = JSON();
      return *this;
    }
    std::string const input = excerpt(errorPosition);
    throw ParseError(lang::Format("Parsing JSON failed!\nReason: {0}\nLine: {1}\nInput: \"{2}\"", errorReason,
                                  static_cast<double>(errorLine), input),
                     errorLine, errorReason, input);
  }
  return *this = root;
}

JSON& JSON::operator=(json_value* node) {
  assignNode(node);
  return *this;
}

// Recursion is bounded by the tokenizer's depth limit. A Null never holds content,
// so only other values need clearing before they change type.
void JSON::assignNode(json_value const* node) {
  switch (node->type) {
    case JSON_NULL:
      if (m_type != Null) *this = JSON();
      break;
    case JSON_OBJECT: {
      if (m_type != Null) *this = JSON();
      m_type = Object;
      for (json_value const* child = node->first_child; child; child = child->next_sibling) {
        if (!child->name) {
          throw ParseError(lang::Format("Parsing JSON failed!\nReason: Object \"{0}\" contains value without key",
                                        node->name ? node->name : ""));
        }
        m_object.try_emplace(m_object.end(), child->name)->second.assignNode(child);
      }
      break;
    }
    case JSON_ARRAY: {
      if (m_type != Null) *this = JSON();
      m_type = Array;
      size_t count = 0;
      for (json_value const* child = node->first_child; child; child = child->next_sibling) ++count;
      m_array.resize(count);
      size_t i = 0;
      for (json_value const* child = node->first_child; child; child = child->next_sibling) {
        m_array[i++].assignNode(child);
      }
      break;
    }
    case JSON_STRING:
      if (m_type != Null) *this = JSON();
      m_type = String;
      m_string.assign(node->string_value);
      break;
    case JSON_INT:
      if (m_type != Null) *this = JSON();
      m_type = Number;
      m_int = node->int_value;
      m_double = static_cast<double>(node->int_value);
      break;
    case JSON_FLOAT:
      if (m_type != Null) *this = JSON();
      m_type = Number;
      m_double = node->float_value;
      m_int = truncateToInt64(node->float_value);
      break;
    case JSON_BOOL:
      if (m_type != Null) *this = JSON();
      m_type = Bool;
      m_int = node->int_value != 0 ? 1 : 0;
      break;
    default:
      throw ParseError(lang::Format("Unidentified object type"));
  }
}

}  // namespace util
