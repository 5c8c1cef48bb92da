#include "external/vjson/vjson.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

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

// Where a string's decoded bytes go: over the text itself, behind the reading
// position (which they never overtake: every escape is longer than its bytes).
class InPlace {
 public:
  InPlace(char* first, char* plainEnd, std::string& /*buffer*/) : m_first(first), m_last(plainEnd) {}
  void put(char c) { *m_last++ = c; }
  void end() { *m_last = 0; }
  char* text() const { return m_first; }
  unsigned long length() const { return static_cast<unsigned long>(m_last - m_first); }
  bool copied() const { return false; }

 private:
  char* m_first;
  char* m_last;
};

// Or, leaving the text as it is, into a buffer of the run once the first escape
// comes; a string without escapes stays where it is.
class Copied {
 public:
  Copied(char* first, char* plainEnd, std::string& buffer) : m_first(first), m_plainEnd(plainEnd), m_buffer(buffer) {}
  void put(char c) {
    if (!m_copied) {
      m_buffer.assign(m_first, m_plainEnd);
      m_copied = true;
    }
    m_buffer.push_back(c);
  }
  void end() {}
  char* text() const { return m_copied ? &m_buffer[0] : m_first; }
  unsigned long length() const {
    return m_copied ? static_cast<unsigned long>(m_buffer.size()) : static_cast<unsigned long>(m_plainEnd - m_first);
  }
  bool copied() const { return m_copied; }

 private:
  char* m_first;
  char* m_plainEnd;  // the end of the string when nothing was copied
  std::string& m_buffer;
  bool m_copied = false;
};

// One run over the text; `Output` decides where decoded strings go, which changes
// nothing else but the text that errors are reported in.
template <class Output>
bool tokenize(char* source, json_sink* sink, char** error_pos, char const** error_desc, int* error_line) {
  bool objects[JSON_MAX_DEPTH];  // per open container, outermost first: an object?
  int depth = 0;                 // open containers
  bool root = false;             // the root was opened
  json_name name = {nullptr, 0};  // a key not yet given to a value
  std::string buffer;             // a decoded string that cannot stay in the text
  std::deque<std::string> names;  // decoded keys that cannot stay in the text, kept for the whole run
  int escaped_newlines = 0;
  int values = 0;

  char* it = source;  // the reading position

  // The line counts the line feeds before the error as the text stands now, less
  // those that came from decoded "\n" escapes. A string's error is reported at its
  // start while its escapes are decoded up to the reading position, so the count
  // runs back from there: every escape counted is then met.
  auto fail = [&](char* pos, char const* desc) -> bool {
    *error_pos = pos;
    *error_desc = desc;
    int line = 1 - escaped_newlines;
    for (char* c = it > pos ? it - 1 : pos; c != source; --c) {
      if (*c == '\n') ++line;
    }
    *error_line = line;
    return false;
  };
  // Counts a new value; false once the run has made JSON_MAX_VALUES of them.
  auto newValue = [&]() -> bool {
    if (values == JSON_MAX_VALUES) return false;
    ++values;
    return true;
  };
  auto inObject = [&]() { return depth > 0 && objects[depth - 1]; };
  // The pending name, handed to a new value.
  auto takeName = [&]() {
    json_name const own = name;
    name = json_name{nullptr, 0};
    return own;
  };

  while (*it) {
    switch (*it) {
      case '{':
      case '[': {
        if (depth >= JSON_MAX_DEPTH) return fail(it, "Nesting too deep. At most 512 levels allowed");
        if (!newValue()) return fail(it, TOO_MANY_VALUES);
        bool const object = *it == '{';
        ++it;
        if (depth == 0 && root) return fail(it, "Second root. Only one root allowed");
        root = true;
        sink->open(takeName(), object);
        objects[depth++] = object;
        break;
      }

      case '}':
      case ']':
        if (depth == 0 || objects[depth - 1] != (*it == '}')) return fail(it, "Mismatch closing brace/bracket");
        ++it;
        --depth;
        sink->close();
        break;

      case ':':
        if (!inObject()) return fail(it, "Unexpected character");
        ++it;
        break;

      case ',':
        if (depth == 0) return fail(it, "Unexpected character");
        ++it;
        break;

      case '"': {
        if (depth == 0) return fail(it, "Unexpected character");
        ++it;
        char* first = it;
        // Until the first escape nothing moves: find the end of the plain run.
        while (!s_stringStop[static_cast<unsigned char>(*it)]) ++it;
        Output out(first, it, buffer);
        bool nul = false;  // a "\u0000" wrote a NUL, which ends the string there
        while (*it) {
          unsigned char const c = static_cast<unsigned char>(*it);
          if (c < 0x20) return fail(first, "Control characters not allowed in strings");
          if (c == '\\') {
            switch (it[1]) {
              case '"': out.put('"'); break;
              case '\\': out.put('\\'); break;
              case '/': out.put('/'); break;
              case 'b': out.put('\b'); break;
              case 'f': out.put('\f'); break;
              case 'n':
                out.put('\n');
                ++escaped_newlines;
                break;
              case 'r': out.put('\r'); break;
              case 't': out.put('\t'); break;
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
                  out.put(static_cast<char>(0xF0 | (full >> 18)));
                  out.put(static_cast<char>(0x80 | ((full >> 12) & 0x3F)));
                  out.put(static_cast<char>(0x80 | ((full >> 6) & 0x3F)));
                  out.put(static_cast<char>(0x80 | (full & 0x3F)));
                  it += 6;  // the low unit's escape
                } else if (codepoint <= 0x7F) {
                  out.put(static_cast<char>(codepoint));
                  nul = nul || codepoint == 0;
                } else if (codepoint <= 0x7FF) {
                  out.put(static_cast<char>(0xC0 | (codepoint >> 6)));
                  out.put(static_cast<char>(0x80 | (codepoint & 0x3F)));
                } else {
                  out.put(static_cast<char>(0xE0 | (codepoint >> 12)));
                  out.put(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
                  out.put(static_cast<char>(0x80 | (codepoint & 0x3F)));
                }
                it += 4;
                break;
              }
              default:
                return fail(first, "Unrecognized escape sequence");
            }
            it += 2;
          } else if (c == '"') {
            out.end();
            ++it;
            break;
          } else {
            out.put(*it++);
          }
        }
        char* const text = out.text();
        unsigned long const length = nul ? static_cast<unsigned long>(std::strlen(text)) : out.length();
        // A text that ends inside the string leaves the container open, which is
        // reported at the end of the text.
        if (!name.text && inObject()) {
          if (out.copied()) {
            names.push_back(std::move(buffer));
            buffer.clear();
            name = json_name{&names.back()[0], length};
          } else {
            name = json_name{text, length};
          }
        } else {
          if (!newValue()) return fail(first - 1, TOO_MANY_VALUES);
          sink->string(takeName(), text, length);
        }
        break;
      }

      case 'n':
      case 't':
      case 'f': {
        if (depth == 0) return fail(it, "Unexpected character");
        if (!newValue()) return fail(it, TOO_MANY_VALUES);
        if (std::strncmp(it, "null", 4) == 0) {
          it += 4;
          sink->null(takeName());
        } else if (std::strncmp(it, "true", 4) == 0) {
          it += 4;
          sink->boolean(takeName(), true);
        } else if (std::strncmp(it, "false", 5) == 0) {
          it += 5;
          sink->boolean(takeName(), false);
        } else {
          return fail(it, "Unknown identifier");
        }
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
        if (depth == 0) return fail(it, "Unexpected character");
        if (!newValue()) return fail(it, TOO_MANY_VALUES);
        char* first = it;
        bool isFloat = false;
        while (!endsNumber(*it)) {
          if (*it == '.' || *it == 'e' || *it == 'E') isFloat = true;
          ++it;
        }
        if (isFloat) {
          double value;
          if (atof(first, it, &value) != it) return fail(first, "Bad float number");
          sink->real(takeName(), value);
        } else {
          long long value;
          if (atoi(first, it, &value) != it) return fail(first, "Bad integer number");
          sink->integer(takeName(), value);
        }
        break;
      }

      default:
        return fail(it, "Unexpected character");
    }

    while (isSpace(*it)) ++it;
  }

  if (depth > 0) return fail(it, "Not all objects/arrays have been properly closed");
  return true;
}

}  // namespace

bool json_tokenize(char* source, json_sink* sink, char** error_pos, char const** error_desc, int* error_line) {
  return tokenize<InPlace>(source, sink, error_pos, error_desc, error_line);
}

bool json_scan(char const* source, json_sink* sink) {
  char* position = nullptr;
  char const* reason = nullptr;
  int line = 0;
  // Copied never writes to the text.
  return tokenize<Copied>(const_cast<char*>(source), sink, &position, &reason, &line);
}

namespace {

// Builds the node tree; NUL-terminated names and texts stay in the text.
class TreeSink final : public json_sink {
 public:
  explicit TreeSink(block_allocator* allocator) : m_allocator(allocator) {}

  json_value* root() const { return m_root; }

  void open(json_name name, bool object) override {
    json_value* node = add(name, object ? JSON_OBJECT : JSON_ARRAY);
    if (!m_root) m_root = node;
    m_top = node;
  }
  void close() override { m_top = m_top->parent; }
  void null(json_name name) override { add(name, JSON_NULL); }
  void boolean(json_name name, bool value) override { add(name, JSON_BOOL)->int_value = value ? 1 : 0; }
  void integer(json_name name, long long value) override { add(name, JSON_INT)->int_value = value; }
  void real(json_name name, double value) override { add(name, JSON_FLOAT)->float_value = value; }
  void string(json_name name, char* text, unsigned long /*length*/) override {
    add(name, JSON_STRING)->string_value = text;
  }

 private:
  // Names and texts point into the text, which json_tokenize decodes in place.
  json_value* add(json_name name, json_type type) {
    json_value* node = json_alloc(m_allocator);
    node->name = name.text;
    node->type = type;
    if (m_top) json_append(m_top, node);
    return node;
  }

  block_allocator* m_allocator;
  json_value* m_root = nullptr;
  json_value* m_top = nullptr;  // the open container
};

}  // namespace

json_value* json_parse(char* source, char** error_pos, char const** error_desc, int* error_line,
                       block_allocator* allocator) {
  TreeSink tree(allocator);
  if (!json_tokenize(source, &tree, error_pos, error_desc, error_line)) return nullptr;
  return tree.root();
}
