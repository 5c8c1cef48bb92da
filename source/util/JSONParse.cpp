#include <cstring>
#include <string>
#include <vector>

#include "JSONArena.h"
#include "external/vjson/vjson.h"
#include "lang/Assert.h"
#include "lang/Printf.h"
#include "util/JSON.h"

namespace util {

namespace {

size_t const EXCERPT_LIMIT = 80;

// The text at the error up to the end of its line, at most 80 bytes.
std::string excerpt(char const* position) {
  size_t length = 0;
  while (length < EXCERPT_LIMIT && position[length] != 0 && position[length] != '\n') ++length;
  return std::string(position, length);
}

// Takes no value: a run for its error outputs only.
class Discard final : public json_sink {
 public:
  void open(json_name, bool) override {}
  void close() override {}
  void null(json_name) override {}
  void boolean(json_name, bool) override {}
  void integer(json_name, long long) override {}
  void real(json_name, double) override {}
  void string(json_name, char*, unsigned long) override {}
};

}  // namespace

// Builds the value straight from the tokenizer, in document order, with the
// outcome of converting a node tree: a member without key stops the conversion,
// leaving what came before it; arrays open at that point still get one Null per
// later element, as they were sized to their element count before being filled.
class JSON::Builder final : public json_sink {
 public:
  explicit Builder(JSON& root) : m_root(root) { m_open.reserve(16); }

  // Whether a value without key stopped the conversion, and the key of the object
  // that held it (empty for an object made without one).
  bool failed() const { return m_failed; }
  std::string const& failedObject() const { return m_failedObject; }

  void open(json_name name, bool object) override {
    JSON* value = add(name);
    ++m_depth;
    if (!value) return;
    if (object) {
      value->m_payload.object = m_arena.make<std::map<std::string, JSON>>();
      value->m_type = Object;
      value->m_inArena = true;
      m_open.push_back(Container{nullptr, value->m_payload.object, name});
    } else {
      value->m_payload.array = m_arena.make<std::vector<JSON>>();
      value->m_type = Array;
      value->m_inArena = true;
      m_open.push_back(Container{value->m_payload.array, nullptr, name});
    }
  }

  void close() override {
    if (m_depth == m_open.size()) m_open.pop_back();
    --m_depth;
  }

  void null(json_name name) override { add(name); }

  void boolean(json_name name, bool value) override {
    if (JSON* slot = add(name)) {
      slot->m_type = Bool;
      slot->m_payload.integer = value ? 1 : 0;
    }
  }

  void integer(json_name name, long long value) override {
    if (JSON* slot = add(name)) {
      slot->m_type = Number;
      slot->m_kind = SignedInteger;
      slot->m_payload.integer = value;
    }
  }

  void real(json_name name, double value) override {
    if (JSON* slot = add(name)) {
      slot->m_type = Number;
      slot->m_kind = Real;
      slot->m_payload.real = value;
    }
  }

  void string(json_name name, char* text, unsigned long length) override {
    if (JSON* slot = add(name)) {
      slot->m_payload.string = m_arena.make<std::string>(text, length);
      slot->m_type = String;
      slot->m_inArena = true;
    }
  }

 private:
  // An open container that is being filled; its value may move (inside its own
  // parent's elements), its content does not.
  struct Container {
    std::vector<JSON>* array;
    std::map<std::string, JSON>* object;
    json_name name;  // the key it was made with, for the error of a missing key
  };

  // The Null that a new value is written into, or null when the value is not
  // converted.
  JSON* add(json_name name) {
    if (m_depth == 0) return &m_root;
    if (m_depth != m_open.size()) return nullptr;  // inside a container left unconverted
    Container& top = m_open.back();
    if (top.array) {
      top.array->emplace_back();
      return m_failed ? nullptr : &top.array->back();
    }
    if (m_failed) return nullptr;
    if (!name.text) {
      m_failed = true;
      // Decoded keys live only as long as the run: the key is kept as text.
      if (top.name.text) m_failedObject.assign(top.name.text, top.name.length);
      return nullptr;
    }
    JSON& member = top.object->try_emplace(top.object->end(), std::string(name.text, name.length))->second;
    if (member.m_type != Null) member = JSON();  // a repeated key: the last one wins
    return &member;
  }

  JSON& m_root;
  JSONArena m_arena;  // the content of strings, arrays and objects
  std::vector<Container> m_open;  // the converted open containers, outermost first
  size_t m_depth = 0;             // all open containers
  bool m_failed = false;
  std::string m_failedObject;
};

JSON& JSON::parse(std::string const& text) {
  if (text.empty()) {
    *this = JSON();
    return *this;
  }
  JSON value;
  Builder builder(value);
  bool read;
  {
    // strtod reads numbers in the C locale whatever the host has set.
    lang::CLocaleScope cLocale;
    read = json_scan(text.c_str(), &builder);
  }
  if (!read) {
    // The error is reported in the text as decoding it in place leaves it, which
    // the tokenizer gives over a copy.
    std::string copy(text);
    Discard discard;
    char* errorPosition = nullptr;
    char const* errorReason = nullptr;
    int errorLine = 0;
    {
      lang::CLocaleScope cLocale;
      json_tokenize(&copy[0], &discard, &errorPosition, &errorReason, &errorLine);
    }
    LANG_ASSERT_TEXT(errorPosition != nullptr, "both runs over a text stop at the same error");
    std::string const input = excerpt(errorPosition);
    throw ParseError(lang::Format("Parsing JSON failed!\nReason: {0}\nLine: {1}\nInput: \"{2}\"", errorReason,
                                  static_cast<double>(errorLine), input),
                     errorLine, errorReason, input);
  }
  // A text that starts with NUL holds nothing, as the empty text: value stays Null.
  swapContent(value);
  if (builder.failed()) {
    throw ParseError(lang::Format("Parsing JSON failed!\nReason: Object \"{0}\" contains value without key",
                                  builder.failedObject()));
  }
  return *this;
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
