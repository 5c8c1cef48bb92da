/*
 * Renders patterns such as "{0} of {1,0.00}" with up to ten arguments that hold a string or a
 * double. Rendering walks the pattern, copies literal text and hands each placeholder to the
 * argument it names, which reads its own number format from the same pattern. Output goes into a
 * bounded buffer, and a result above that bound tells the string version to retry with more room.
 * Malformed placeholders throw FormatException, whose message is itself built with a Format.
 */
#include "lang/Format.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lang/Assert.h"
#include "lang/Exception.h"
#include "lang/Printf.h"

namespace lang {

namespace {

// Copies `len` bytes of rendered text into the room left, with the terminating
// zero where it fits; returns the full length.
int copyText(char* buffer, int size, char const* text, int len) {
  // Text that fills the room gives up its last byte to the terminator: 5 bytes into a size of 4
  // leave 3 bytes and a zero, yet return 5, so the caller sees the overflow.
  int n = len < size ? len : size;
  if (n > 0) std::memcpy(buffer, text, static_cast<size_t>(n));
  if (len < size)
    buffer[len] = 0;
  else if (size > 0)
    buffer[size - 1] = 0;
  return len;
}

// Converting a double outside the target range is undefined, so values are clamped and NaN becomes
// 0. Fractions are cut toward zero: -2.7 gives -2.
int32_t toInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t toInt64(double v) {
  if (std::isnan(v)) return 0;
  // As a double this constant rounds up to 2^63, so the test catches the first value that does not
  // fit.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The message must itself be a valid pattern, because the exception's text is rendered by Format
// too.
[[noreturn]] void patternError(char const* message, std::string const& pattern, int position) {
  throw FormatException(Format(message, Formattable(pattern), Formattable(static_cast<double>(position))));
}

}  // namespace

double Formattable::doubleValue() const {
  LANG_ASSERT(m_type == VALUE_DOUBLE);
  return m_double;
}

std::string Formattable::stringValue() const {
  LANG_ASSERT(m_type == VALUE_STRING);
  return m_string;
}

// Reads the number format from start up to the closing brace or a conversion letter. Strings
// ignore it, and an argument of neither type writes nothing and adds no length. The returned
// length may exceed size.
int Formattable::format(char* buffer, int size, std::string const& pattern, int start) const {
  if (m_type == VALUE_STRING) return copyText(buffer, size, m_string.data(), static_cast<int>(m_string.size()));
  if (m_type != VALUE_DOUBLE) return 0;

  int minIntegerDigits = 0;
  bool integerDigitsGiven = false;
  int fractionDigits = 0;
  bool afterPoint = false;
  char conversion = 0;
  // For example, "0.00" counts one integer digit and two fraction digits, so 3.14159 becomes
  // "3.14"; "000" turns 7 into "007".
  for (size_t i = static_cast<size_t>(start); i < pattern.size() && pattern[i] != '}'; ++i) {
    char c = pattern[i];
    if (c == '0') {
      if (afterPoint) {
        ++fractionDigits;
      } else {
        ++minIntegerDigits;
        integerDigitsGiven = true;
      }
    } else if (c == '#') {
      // Before the point, '#' only records that a format was given: "#" prints 2.6 as "3", while
      // an empty format prints "2.6".
      if (afterPoint)
        ++fractionDigits;
      else
        integerDigitsGiven = true;
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == 'd' || c == 'i' || c == 'x' || c == 'X') {
      conversion = c;
      break;
    }
  }

  std::string text;
  if (conversion == 'd') {
    text = strprintf("%d", toInt32(m_double));
  } else if (conversion == 'i') {
    text = strprintf("%i", toInt32(m_double));
  } else if (conversion == 'x' || conversion == 'X') {
    // Going through 64 bits keeps the low 32 bits of large and negative values: 4294967295 and -1
    // both give ffffffff.
    uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(toInt64(m_double)));
    text = conversion == 'x' ? strprintf("%x", low) : strprintf("%X", low);
  } else if (fractionDigits == 0 && !integerDigitsGiven) {
    text = strprintf("%g", m_double);
  } else if (minIntegerDigits > 0) {
    text = strprintf("%0*.*f", minIntegerDigits, fractionDigits, m_double);
  } else {
    text = strprintf("%.*f", fractionDigits, m_double);
  }
  return copyText(buffer, size, text.data(), static_cast<int>(text.size()));
}

// The local array's length supplies the argument count, so the constructors need not state it.
#define LANG_FORMAT_ARGS(...)                                    \
  Formattable const args[] = {__VA_ARGS__};                      \
  m_argc = static_cast<int>(sizeof args / sizeof args[0]);       \
  for (int i = 0; i < m_argc; ++i) m_args[i] = args[i]

Format::Format(std::string const& pattern, Formattable const& a0) : m_pattern(pattern) { LANG_FORMAT_ARGS(a0); }
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1) : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3, Formattable const& a4)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3, a4);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3, Formattable const& a4, Formattable const& a5)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3, a4, a5);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3, a4, a5, a6);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6,
               Formattable const& a7)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3, a4, a5, a6, a7);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6,
               Formattable const& a7, Formattable const& a8)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}
Format::Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
               Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6,
               Formattable const& a7, Formattable const& a8, Formattable const& a9)
    : m_pattern(pattern) {
  LANG_FORMAT_ARGS(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
#undef LANG_FORMAT_ARGS

// Ten is the limit because a placeholder names its argument with a single digit.
Format::Format(std::string const& pattern, int argc, Formattable const* args) : m_pattern(pattern) {
  LANG_ASSERT(argc >= 0 && argc <= 10);
  m_argc = argc;
  for (int i = 0; i < argc; ++i) m_args[i] = args[i];
}

Formattable const& Format::getArgument(int i) const {
  LANG_ASSERT(i >= 0 && i < arguments());
  return m_args[i];
}

// Returns the size needed including the terminator, or just some value above size once the output
// reaches it, since the walk stops there and leaves the rest of the pattern unchecked.
int Format::format(char* buffer, int size) const {
  std::string const& p = m_pattern;
  int const len = static_cast<int>(p.size());
  int i = 0;
  int n = 0;
  bool escape = false;
  while (n < size && i < len) {
    char c = p[static_cast<size_t>(i++)];
    // A backslash makes the next character literal, so \{0} prints {0}. An opening brace that ends
    // the pattern is literal as well.
    if (c == '{' && !escape && i < len) {
      size_t close = p.find('}', static_cast<size_t>(i));
      if (close == std::string::npos) patternError("Failed to format \"{0}\", '}' not found after {1}", p, i);
      if (static_cast<int>(close) == i) patternError("Failed to format \"{0}\", argument index not found at {1}", p, i);
      int digitAt = i;
      char d = p[static_cast<size_t>(i++)];
      if (d < '0' || d > '9') patternError("Failed to format \"{0}\", digit expected at {1}", p, digitAt);
      int index = d - '0';
      if (index >= m_argc) patternError("Failed to format \"{0}\", invalid argument index at {1}", p, digitAt);
      if (i < len && p[static_cast<size_t>(i)] == ',') ++i;
      // At least one byte is free here because n < size. An overlong argument pushes n past size,
      // which ends the loop before another write.
      n += m_args[index].format(buffer + n, size - n, p, i);
      i = static_cast<int>(close) + 1;
    } else if (c == '\\' && !escape) {
      escape = true;
    } else {
      buffer[n++] = c;
      escape = false;
    }
  }
  int end = n < size ? n : size - 1;
  if (end >= 0) buffer[end] = 0;
  return n + 1;
}

// Doubles the buffer until the text and its zero fit: 600 characters fail at 512 and fit at 1024.
// The length comes from the result, so zero bytes inside an argument survive.
std::string Format::format() const {
  std::vector<char> buffer(512);
  int result = format(buffer.data(), static_cast<int>(buffer.size()));
  while (result > static_cast<int>(buffer.size())) {
    buffer.assign(buffer.size() * 2, 0);
    result = format(buffer.data(), static_cast<int>(buffer.size()));
  }
  return std::string(buffer.data(), static_cast<size_t>(result - 1));
}

}  // namespace lang
