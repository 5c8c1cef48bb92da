#pragma once

#include "external/vjson/block_allocator.h"
#include "vnt/BuildSettings.h"

// In-place JSON tokenizer. json_parse walks a writable, NUL-terminated text once,
// decodes strings inside it and builds a tree of nodes from a block_allocator.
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

// A node with every field zero (type JSON_NULL).
json_value* json_alloc(block_allocator* allocator);
// Links `child` after the last child of `parent`.
void json_append(json_value* parent, json_value* child);

// Tokenizes `source` in place and returns the root object or array. Returns null
// with the error outputs set when the text is malformed, and null with them
// untouched when the text holds no root at all (it starts with NUL). Numbers are
// read with strtod, so the caller decides the locale. Throws std::bad_alloc when
// the allocator cannot get a block.
json_value* json_parse(char* source, char** error_pos, char const** error_desc, int* error_line,
                       block_allocator* allocator);
