#pragma once

#include "external/vjson/block_allocator.h"
#include "vnt/BuildSettings.h"

// In-place JSON tokenizer. json_tokenize walks a writable, NUL-terminated text
// once, decodes strings inside it and hands every value to a json_sink in document
// order; json_parse is the sink that builds a tree of nodes from a block_allocator.
// Names and string values point into the text, so the tree lives only as long as
// the text and the allocator.

enum json_type {
  JSON_NULL = 0,
  JSON_OBJECT = 1,
  JSON_ARRAY = 2,
  JSON_STRING = 3,
  JSON_INT = 4,
  JSON_FLOAT = 5,
  JSON_BOOL = 6,
};

struct json_value {
  json_value* parent;
  json_value* next_sibling;
  json_value* first_child;
  json_value* last_child;

  char* name;  // key under which this node stands inside an object, or null
  union {
    long long int_value;  // JSON_INT and JSON_BOOL
    double float_value;   // JSON_FLOAT
    char* string_value;   // JSON_STRING, NUL-terminated
  };

  json_type type;
};

// Deepest nesting of objects and arrays the tokenizer accepts. Everything that
// later walks the tree (conversion, copies, comparison, writing) recurses once per
// level, so the bound keeps outside input from exhausting the stack.
int const JSON_MAX_DEPTH = 512;

// Most nodes one run may create (the build setting VNT_JSON_MAX_VALUES). A text of
// a few megabytes of tiny values would otherwise cost gigabytes once converted.
int const JSON_MAX_VALUES = VNT_JSON_MAX_VALUES;

// A key read before a value and not yet given to one: `length` bytes at `text`,
// or no key when `text` is null.
struct json_name {
  char* text;
  unsigned long length;
};

// Receives the values of a text in document order. The pending key comes with
// every value whatever the open container is, so a sink decides what keys mean.
// Keys stay valid until the run ends, texts during the call that hands them over;
// sinks only read them.
class json_sink {
 public:
  // `{` (object) or `[`; the values up to the matching close() are its children.
  virtual void open(json_name name, bool object) = 0;
  virtual void close() = 0;
  virtual void null(json_name name) = 0;
  virtual void boolean(json_name name, bool value) = 0;
  virtual void integer(json_name name, long long value) = 0;
  virtual void real(json_name name, double value) = 0;
  virtual void string(json_name name, char* text, unsigned long length) = 0;

 protected:
  ~json_sink() = default;
};

// Tokenizes `source` in place, handing its values to `sink`; keys and texts are
// NUL-terminated in the text. Returns false with the error outputs set when the
// text is malformed; the sink may have received values before the error. True
// means a text without error: one root container, or nothing at all when the text
// starts with NUL. Numbers are read with strtod, so the caller decides the locale.
// Exceptions of the sink pass through.
bool json_tokenize(char* source, json_sink* sink, char** error_pos, char const** error_desc, int* error_line);

// The same run over a text that it leaves as it is: strings with escapes are
// decoded into buffers of the run, and keys and texts are not NUL-terminated. It
// stops at the same errors, but returns only false for them: the error outputs
// of json_tokenize refer to the text as decoded in place, so json_tokenize over a
// copy of the text describes the error.
bool json_scan(char const* source, json_sink* sink);

// A node with every field zero (type JSON_NULL).
json_value* json_alloc(block_allocator* allocator);
// Links `child` after the last child of `parent`.
void json_append(json_value* parent, json_value* child);

// Tokenizes `source` in place into a tree and returns the root object or array.
// Returns null with the error outputs set when the text is malformed, and null with
// them untouched when the text holds no root at all (it starts with NUL). Throws
// std::bad_alloc when the allocator cannot get a block.
json_value* json_parse(char* source, char** error_pos, char const** error_desc, int* error_line,
                       block_allocator* allocator);
