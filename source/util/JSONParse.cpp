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
  if (node->type < JSON_NULL || node->type > JSON_BOOL) throw ParseError(lang::Format("Unidentified object type"));
  if (m_type != Null) *this = JSON();
  switch (node->type) {
    case JSON_NULL:
      break;
    case JSON_OBJECT: {
      m_payload.object = new std::map<std::string, JSON>();
      m_type = Object;
      std::map<std::string, JSON>& members = *m_payload.object;
      for (json_value const* child = node->first_child; child; child = child->next_sibling) {
        if (!child->name) {
          throw ParseError(lang::Format("Parsing JSON failed!\nReason: Object \"{0}\" contains value without key",
                                        node->name ? node->name : ""));
        }
        members.try_emplace(members.end(), child->name)->second.assignNode(child);
      }
      break;
    }
    case JSON_ARRAY: {
      m_payload.array = new std::vector<JSON>();
      m_type = Array;
      size_t count = 0;
      for (json_value const* child = node->first_child; child; child = child->next_sibling) ++count;
      std::vector<JSON>& elements = *m_payload.array;
      elements.resize(count);
      size_t i = 0;
      for (json_value const* child = node->first_child; child; child = child->next_sibling) {
        elements[i++].assignNode(child);
      }
      break;
    }
    case JSON_STRING:
      m_payload.string = new std::string(node->string_value);
      m_type = String;
      break;
    case JSON_INT:
      m_type = Number;
      m_kind = SignedInteger;
      m_payload.integer = node->int_value;
      break;
    case JSON_FLOAT:
      m_type = Number;
      m_kind = Real;
      m_payload.real = node->float_value;
      break;
    case JSON_BOOL:
      m_type = Bool;
      m_payload.integer = node->int_value != 0 ? 1 : 0;
      break;
  }
}

}  // namespace util
