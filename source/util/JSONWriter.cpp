#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "lang/Assert.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "util/JSON.h"

namespace util {

namespace {

char const HEX_DIGITS[] = "0123456789ABCDEF";
char const DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Bytes written as they are: printable ASCII but the quote, the backslash and the
// slash.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0x20; c <= 0x7E; ++c) plain[c] = c != '"' && c != '\\' && c != '/';
  }
};
constexpr PlainTable s_plain;

inline bool isPlain(unsigned char c) { return s_plain.plain[c]; }

// Writes one UTF-16 unit (or ASCII byte) that is not plain; at most 6 bytes.
char* writeEscaped(char* out, unsigned int unit) {
  char short_escape = 0;
  switch (unit) {
    case '"': short_escape = '"'; break;
    case '\\': short_escape = '\\'; break;
    case '/': short_escape = '/'; break;
    case '\b': short_escape = 'b'; break;
    case '\t': short_escape = 't'; break;
    case '\n': short_escape = 'n'; break;
    case '\f': short_escape = 'f'; break;
    case '\r': short_escape = 'r'; break;
    default: break;
  }
  if (short_escape) {
    out[0] = '\\';
    out[1] = short_escape;
    return out + 2;
  }
  if (unit < 0x20 || unit >= 0x7F) {
    out[0] = '\\';
    out[1] = 'u';
    out[2] = HEX_DIGITS[(unit >> 12) & 0xF];
    out[3] = HEX_DIGITS[(unit >> 8) & 0xF];
    out[4] = HEX_DIGITS[(unit >> 4) & 0xF];
    out[5] = HEX_DIGITS[unit & 0xF];
    return out + 6;
  }
  *out = static_cast<char>(unit);
  return out + 1;
}

// Powers of ten up to 10^21 (all below 2^70).
struct PowersOfTen {
  unsigned __int128 value[22];
  constexpr PowersOfTen() : value() {
    value[0] = 1;
    for (int i = 1; i < 22; ++i) value[i] = value[i - 1] * 10;
  }
};
constexpr PowersOfTen s_powersOfTen;

inline unsigned __int128 powerOfTen(int exponent) { return s_powersOfTen.value[exponent]; }

// Writes `value` as printf "%.16g" does (C locale, ties to even on the exact
// binary value) for the finite values where exact 128-bit arithmetic suffices:
// magnitudes from 1e-5 to below 1e16. Returns the length, or 0 for other values,
// which take the general conversion.
size_t formatG16(double value, char* buffer) {
  double const magnitude = std::fabs(value);
  if (!(magnitude >= 1e-5 && magnitude < 1e16)) {
    if (magnitude != 0) return 0;
    char* out = buffer;
    if (std::signbit(value)) *out++ = '-';
    *out++ = '0';
    return static_cast<size_t>(out - buffer);
  }
  // value = mantissa * 2^-shift
  int binaryExponent;
  double const fraction = std::frexp(magnitude, &binaryExponent);  // magnitude = fraction * 2^binaryExponent
  unsigned long long const mantissa = static_cast<unsigned long long>(std::ldexp(fraction, 53));
  int const shift = 53 - binaryExponent;  // from 1 - 53 + ... ; ranges over [-1, 70] here

  // Decimal exponent of the leading digit, from the binary one: floor((e - 1) * log10(2))
  // is the exponent or one less, which the loop corrects.
  int decimalExponent = ((binaryExponent - 1) * 78913) >> 18;
  unsigned __int128 const low = powerOfTen(15);
  unsigned __int128 const high = powerOfTen(16);
  unsigned __int128 digits = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int const scale = 15 - decimalExponent;  // 16 significant digits before the point
    if (scale < 0 || scale > 21) return 0;
    unsigned __int128 const scaled = static_cast<unsigned __int128>(mantissa) * powerOfTen(scale);
    unsigned __int128 quotient;
    bool roundUp;
    if (shift <= 0) {
      quotient = scaled << -shift;
      roundUp = false;
    } else {
      quotient = scaled >> shift;
      unsigned __int128 const remainder = scaled - (quotient << shift);
      unsigned __int128 const half = static_cast<unsigned __int128>(1) << (shift - 1);
      roundUp = remainder > half || (remainder == half && (quotient & 1) != 0);
    }
    if (quotient < low) {
      --decimalExponent;
      continue;
    }
    if (quotient >= high) {
      ++decimalExponent;
      continue;
    }
    digits = quotient + (roundUp ? 1 : 0);
    if (digits == high) {
      digits = low;
      ++decimalExponent;
    }
    break;
  }
  if (digits == 0) return 0;

  unsigned long long rest = static_cast<unsigned long long>(digits);  // below 10^16
  char text[16];
  for (int i = 14; i >= 0; i -= 2) {
    unsigned const pair = static_cast<unsigned>(rest % 100);
    rest /= 100;
    text[i] = DIGIT_PAIRS[2 * pair];
    text[i + 1] = DIGIT_PAIRS[2 * pair + 1];
  }
  int significant = 16;
  while (significant > 1 && text[significant - 1] == '0') --significant;

  char* out = buffer;
  if (std::signbit(value)) *out++ = '-';
  if (decimalExponent >= -4 && decimalExponent < 16) {
    if (decimalExponent >= 0) {
      int const integerDigits = decimalExponent + 1;
      for (int i = 0; i < integerDigits; ++i) *out++ = i < significant ? text[i] : '0';
      if (significant > integerDigits) {
        *out++ = '.';
        for (int i = integerDigits; i < significant; ++i) *out++ = text[i];
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > decimalExponent; --i) *out++ = '0';
      for (int i = 0; i < significant; ++i) *out++ = text[i];
    }
  } else {
    *out++ = text[0];
    if (significant > 1) {
      *out++ = '.';
      for (int i = 1; i < significant; ++i) *out++ = text[i];
    }
    *out++ = 'e';
    int exponent = decimalExponent;
    *out++ = exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;
    if (exponent >= 100) *out++ = static_cast<char>('0' + exponent / 100);
    *out++ = static_cast<char>('0' + exponent / 10 % 10);
    *out++ = static_cast<char>('0' + exponent % 10);
  }
  return static_cast<size_t>(out - buffer);
}

// Writes `text` escaped (without quotes) at `out`, which has room for 6 bytes per
// byte of text; returns the end.
char* writeEscapedString(char* out, std::string const& text) {
  char const* const data = text.data();
  size_t const size = text.size();
  for (size_t i = 0; i < size; ++i) {
    unsigned char const c = static_cast<unsigned char>(data[i]);
    if (isPlain(c)) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x80) {
      out = writeEscaped(out, c);  // an ASCII byte is its own UTF-16 unit
    } else {
      // From the first non-ASCII byte on, the text goes through UTF-16; undecodable
      // bytes are dropped by the conversion.
      for (unsigned short unit : lang::string::toUTF16string(text.substr(i))) {
        out = isPlain(static_cast<unsigned char>(unit)) && unit < 0x80 ? (*out = static_cast<char>(unit), out + 1)
                                                                         : writeEscaped(out, unit);
      }
      break;
    }
  }
  return out;
}

// Writes a finite `value` as printf "%.16g" does in the C locale, without going
// through the locale, at `out` (room for 64 bytes); returns the length, 0 if
// nothing could be written.
size_t writeNumber(char* out, double value) {
  // Whole numbers below 10^15 in magnitude are their digits under "%.16g".
  double const magnitude = std::fabs(value);
  if (magnitude >= 1 && magnitude < 1e15) {
    long long const whole = static_cast<long long>(value);
    if (static_cast<double>(whole) == value) {
      char digits[16];
      char* first = digits + sizeof digits;
      unsigned long long rest = static_cast<unsigned long long>(whole < 0 ? -whole : whole);
      while (rest >= 100) {
        unsigned const pair = static_cast<unsigned>(rest % 100);
        rest /= 100;
        *--first = DIGIT_PAIRS[2 * pair + 1];
        *--first = DIGIT_PAIRS[2 * pair];
      }
      if (rest >= 10) {
        *--first = DIGIT_PAIRS[2 * rest + 1];
        *--first = DIGIT_PAIRS[2 * rest];
      } else {
        *--first = static_cast<char>('0' + rest);
      }
      char* end = out;
      if (whole < 0) *end++ = '-';
      size_t const count = static_cast<size_t>(digits + sizeof digits - first);
      std::memcpy(end, first, count);
      return static_cast<size_t>(end - out) + count;
    }
  }
  size_t size = formatG16(value, out);
  if (size == 0) {
    std::to_chars_result const result = std::to_chars(out, out + 64, value, std::chars_format::general, 16);
    LANG_ASSERT_TEXT(result.ec == std::errc(), "size < 64");
    size = static_cast<size_t>(result.ptr - out);
  }
  return size;
}

// Makes room for `size` bytes after the first `length` of `text`: at least doubles.
void growText(std::string& text, size_t length, size_t size) {
  size_t wanted = text.size() * 2;
  if (wanted < length + size) wanted = length + size;
  if (wanted < 256) wanted = 256;
  text.resize(wanted);
}

void logEmptyNumber() {
  lang::log::log("", __FILE__, "toString", __LINE__, lang::log::PRIORITY_ERROR,
                 "JSON::toString() - Printing a value didn't result in output.\n");
}

// The text of a whole value, written straight from the tree; containers pass
// their depth down for the indentation.
template <bool READABLE>
class TreeWriter {
 public:
  std::string take() {
    m_text.resize(m_length);
    return std::move(m_text);
  }

  void write(JSON const& value, size_t depth) {
    switch (value.getType()) {
      case JSON::Null: append("null", 4); break;
      case JSON::Bool:
        if (value.getBool()) {
          append("true", 4);
        } else {
          append("false", 5);
        }
        break;
      case JSON::Number: {
        double const number = value.getDouble();
        // A NaN or an infinity would make text that no JSON reader takes back.
        if (!std::isfinite(number)) {
          append("null", 4);
          break;
        }
        size_t const size = writeNumber(room(64), number);
        if (size == 0) logEmptyNumber();
        m_length += size;
        break;
      }
      case JSON::String: writeString(value.getString()); break;
      case JSON::Array:
        writeContainer("[]", value.getArray(), depth, [this, depth](JSON const& element) {
          write(element, depth + 1);
        });
        break;
      case JSON::Object:
        writeContainer("{}", value.getObject(), depth, [this, depth](auto const& member) {
          writeString(member.first);
          if (READABLE) {
            append(": ", 2);
          } else {
            append(":", 1);
          }
          write(member.second, depth + 1);
        });
        break;
    }
  }

 private:
  char* room(size_t size) {
    if (m_text.size() - m_length < size) growText(m_text, m_length, size);
    return &m_text[m_length];
  }
  void append(char const* data, size_t size) {
    char* out = room(size);
    for (size_t i = 0; i < size; ++i) out[i] = data[i];
    m_length += size;
  }
  void writeString(std::string const& text) {
    char* const start = room(6 * text.size() + 2);
    char* out = start;
    *out++ = '"';
    out = writeEscapedString(out, text);
    *out++ = '"';
    m_length += static_cast<size_t>(out - start);
  }
  // The container at `depth` between the two `brackets`, `writeItem` writing each item.
  template <class Items, class WriteItem>
  void writeContainer(char const* brackets, Items const& items, size_t depth, WriteItem const& writeItem) {
    append(brackets, 1);
    if (READABLE) indent(depth + 1);
    bool first = true;
    for (auto const& item : items) {
      if (!first) separate(depth + 1);
      first = false;
      writeItem(item);
    }
    if (READABLE) indent(depth);
    append(brackets + 1, 1);
  }
  // A line feed and `depth` TABs.
  void indent(size_t depth) {
    char* out = room(depth + 1);
    *out = '\n';
    std::memset(out + 1, '\t', depth);
    m_length += depth + 1;
  }
  // What goes between two elements or members.
  void separate(size_t depth) {
    append(",", 1);
    if (READABLE) indent(depth);
  }

  std::string m_text;  // the first m_length bytes are written, the rest is room
  size_t m_length = 0;
};

}  // namespace

std::string JSON::toString(bool readable) const {
  if (readable) {
    TreeWriter<true> writer;
    writer.write(*this, 0);
    return writer.take();
  }
  TreeWriter<false> writer;
  writer.write(*this, 0);
  return writer.take();
}

}  // namespace util
