#include "external/vjson/vjson.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

json_value* json_alloc(block_allocator* allocator) {
  json_value* value = static_cast<json_value*>(allocator->custommalloc(sizeof(json_value)));
  std::memset(static_cast<void*>(value), 0, sizeof(json_value));
  return value;
}

void json_append(json_value* parent, json_value* child) {
  child->parent = parent;
  if (parent->last_child) {
    parent->last_child->next_sibling = child;
  } else {
    parent->first_child = child;
  }
  parent->last_child = child;
}

namespace {

// Decimal digits after one optional sign. Overflow wraps modulo 2^64 on purpose:
// stored documents hold such numbers and must keep reading the same way.
char* atoi(char* first, char* last, long long* out) {
  bool negative = false;
  if (first != last) {
    if (*first == '-') {
      negative = true;
      ++first;
    } else if (*first == '+') {
      ++first;
    }
  }
  unsigned long long result = 0;
  for (; first != last && static_cast<unsigned>(*first - '0') < 10u; ++first) {
    result = result * 10u + static_cast<unsigned>(*first - '0');
  }
  *out = static_cast<long long>(negative ? 0u - result : result);
  return first;
}

// strtod semantics (in the caller's locale, which the caller sets to C). Tokens made
// of decimal digits, signs, points and exponents take the much faster from_chars,
// which rounds the same way; everything else strtod knows (hexadecimal, inf,
// nan, out-of-range values) goes to strtod itself.
char* atof(char* first, char* last, double* out) {
  bool plainDecimal = true;
  for (char* c = first; c != last && plainDecimal; ++c) {
    plainDecimal = (*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '-' || *c == '+';
  }
  if (plainDecimal) {
    double value;
    std::from_chars_result const result = std::from_chars(first, last, value);
    if (result.ec == std::errc() && result.ptr == last) {
      *out = value;
      return last;
    }
  }
  // The token ends at white space, ',', ']', '}' or NUL, none of which strtod
  // accepts inside a number, so it never reads past the token.
  char* end = first;
  *out = std::strtod(first, &end);
  return end;
}

char* hatoui(char* first, char* last, unsigned int* out) {
  unsigned int result = 0;
  for (; first != last; ++first) {
    unsigned int digit;
    if (*first >= '0' && *first <= '9') {
      digit = static_cast<unsigned>(*first - '0');
    } else if (*first >= 'a' && *first <= 'f') {
      digit = static_cast<unsigned>(*first - 'a' + 10);
    } else if (*first >= 'A' && *first <= 'F') {
      digit = static_cast<unsigned>(*first - 'A' + 10);
    } else {
      break;
    }
    result = 16 * result + digit;
  }
  *out = result;
  return first;
}

// Bytes that end a plain run inside a string: controls (NUL included), the quote
// and the backslash.
struct StringStops {
  bool stop[256];
  constexpr StringStops() : stop() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStops s_stringStops;
bool const* const s_stringStop = s_stringStops.stop;  // NOLINT

// Bytes that end a number token.
struct NumberStops {
  bool stop[256];
  constexpr NumberStops() : stop() {
    stop[0] = stop[static_cast<unsigned char>(' ')] = stop[static_cast<unsigned char>('\t')] = true;
    stop[static_cast<unsigned char>('\r')] = stop[static_cast<unsigned char>('\n')] = true;
    stop[static_cast<unsigned char>(',')] = stop[static_cast<unsigned char>(']')] = true;
    stop[static_cast<unsigned char>('}')] = true;
  }
};
constexpr NumberStops s_numberStops;

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool endsNumber(char c) { return s_numberStops.stop[static_cast<unsigned char>(c)]; }

#define VJSON_TEXT(x) #x
#define VJSON_NUMBER_TEXT(x) VJSON_TEXT(x)
char const* const TOO_MANY_VALUES =
    "Too many values. At most " VJSON_NUMBER_TEXT(VNT_JSON_MAX_VALUES) " values allowed";

}  // namespace

json_value* json_parse(char* source, char** error_pos, char const** error_desc, int* error_line,
                       block_allocator* allocator) {
  json_value* root = nullptr;
  json_value* top = nullptr;  // the open container
  char* name = nullptr;       // a key not yet given to a value
  int escaped_newlines = 0;
  int depth = 0;
  int values = 0;

  // The line counts the line feeds before the error as the text stands now, less
  // those that came from decoded "\n" escapes.
  auto fail = [&](char* pos, char const* desc) -> json_value* {
    *error_pos = pos;
    *error_desc = desc;
    int line = 1 - escaped_newlines;
    for (char* c = pos; c != source; --c) {
      if (*c == '\n') ++line;
    }
    *error_line = line;
    return nullptr;
  };
  // A new node, or null once the run has made JSON_MAX_VALUES of them.
  auto newValue = [&]() -> json_value* {
    if (values == JSON_MAX_VALUES) return nullptr;
    ++values;
    return json_alloc(allocator);
  };

  char* it = source;
  while (*it) {
    switch (*it) {
      case '{':
      case '[': {
        if (depth >= JSON_MAX_DEPTH) return fail(it, "Nesting too deep. At most 512 levels allowed");
        json_value* object = newValue();
        if (!object) return fail(it, TOO_MANY_VALUES);
        object->name = name;
        name = nullptr;
        object->type = *it == '{' ? JSON_OBJECT : JSON_ARRAY;
        ++it;
        if (top) {
          json_append(top, object);
        } else if (!root) {
          root = object;
        } else {
          return fail(it, "Second root. Only one root allowed");
        }
        top = object;
        ++depth;
        break;
      }

      case '}':
      case ']':
        if (!top || top->type != (*it == '}' ? JSON_OBJECT : JSON_ARRAY)) {
          return fail(it, "Mismatch closing brace/bracket");
        }
        ++it;
        top = top->parent;
        --depth;
        break;

      case ':':
        if (!top || top->type != JSON_OBJECT) return fail(it, "Unexpected character");
        ++it;
        break;

      case ',':
        if (!top) return fail(it, "Unexpected character");
        ++it;
        break;

      case '"': {
        if (!top) return fail(it, "Unexpected character");
        ++it;
        char* first = it;
        // Until the first escape nothing moves: find the end of the plain run.
        while (!s_stringStop[static_cast<unsigned char>(*it)]) ++it;
        char* last = it;  // decoded bytes go here; never ahead of `it`
        while (*it) {
          unsigned char const c = static_cast<unsigned char>(*it);
          if (c < 0x20) return fail(first, "Control characters not allowed in strings");
          if (c == '\\') {
            switch (it[1]) {
              case '"': *last = '"'; break;
              case '\\': *last = '\\'; break;
              case '/': *last = '/'; break;
              case 'b': *last = '\b'; break;
              case 'f': *last = '\f'; break;
              case 'n':
                *last = '\n';
                ++escaped_newlines;
                break;
              case 'r': *last = '\r'; break;
              case 't': *last = '\t'; break;
              case 'u': {
                unsigned int codepoint;
                // hatoui stops at the terminating NUL, so this never reads past the text.
                if (hatoui(it + 2, it + 6, &codepoint) != it + 6) return fail(it, "Bad unicode codepoint");
                unsigned int low;
                // A high surrogate followed by an escaped low one is one code point in
                // four bytes; a lone surrogate is written on its own as three bytes.
                if (codepoint >= 0xD800 && codepoint <= 0xDBFF && it[6] == '\\' && it[7] == 'u' &&
                    hatoui(it + 8, it + 12, &low) == it + 12 && low >= 0xDC00 && low <= 0xDFFF) {
                  unsigned int const full = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
                  *last++ = static_cast<char>(0xF0 | (full >> 18));
                  *last++ = static_cast<char>(0x80 | ((full >> 12) & 0x3F));
                  *last++ = static_cast<char>(0x80 | ((full >> 6) & 0x3F));
                  *last = static_cast<char>(0x80 | (full & 0x3F));
                  it += 6;  // the low unit's escape
                } else if (codepoint <= 0x7F) {
                  *last = static_cast<char>(codepoint);
                } else if (codepoint <= 0x7FF) {
                  *last++ = static_cast<char>(0xC0 | (codepoint >> 6));
                  *last = static_cast<char>(0x80 | (codepoint & 0x3F));
                } else {
                  *last++ = static_cast<char>(0xE0 | (codepoint >> 12));
                  *last++ = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
                  *last = static_cast<char>(0x80 | (codepoint & 0x3F));
                }
                it += 4;
                break;
              }
              default:
                return fail(first, "Unrecognized escape sequence");
            }
            ++last;
            it += 2;
          } else if (c == '"') {
            *last = 0;
            ++it;
            break;
          } else {
            *last++ = *it++;
          }
        }
        // A text that ends inside the string leaves the container open, which is
        // reported at the end of the text.
        if (!name && top->type == JSON_OBJECT) {
          name = first;
        } else {
          json_value* object = newValue();
          if (!object) return fail(first - 1, TOO_MANY_VALUES);
          object->name = name;
          name = nullptr;
          object->type = JSON_STRING;
          object->string_value = first;
          json_append(top, object);
        }
        break;
      }

      case 'n':
      case 't':
      case 'f': {
        if (!top) return fail(it, "Unexpected character");
        json_value* object = newValue();
        if (!object) return fail(it, TOO_MANY_VALUES);
        if (std::strncmp(it, "null", 4) == 0) {
          object->type = JSON_NULL;
          it += 4;
        } else if (std::strncmp(it, "true", 4) == 0) {
          object->type = JSON_BOOL;
          object->int_value = 1;
          it += 4;
        } else if (std::strncmp(it, "false", 5) == 0) {
          object->type = JSON_BOOL;
          object->int_value = 0;
          it += 5;
        } else {
          return fail(it, "Unknown identifier");
        }
        object->name = name;
        name = nullptr;
        json_append(top, object);
        break;
      }

      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        if (!top) return fail(it, "Unexpected character");
        json_value* object = newValue();
        if (!object) return fail(it, TOO_MANY_VALUES);
        object->name = name;
        name = nullptr;
        char* first = it;
        bool isFloat = false;
        while (!endsNumber(*it)) {
          if (*it == '.' || *it == 'e' || *it == 'E') isFloat = true;
          ++it;
        }
        if (isFloat) {
          object->type = JSON_FLOAT;
          if (atof(first, it, &object->float_value) != it) return fail(first, "Bad float number");
        } else {
          object->type = JSON_INT;
          if (atoi(first, it, &object->int_value) != it) return fail(first, "Bad integer number");
        }
        json_append(top, object);
        break;
      }

      default:
        return fail(it, "Unexpected character");
    }

    while (isSpace(*it)) ++it;
  }

  if (top) return fail(it, "Not all objects/arrays have been properly closed");
  return root;
}
