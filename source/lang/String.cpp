/*
 * Converts between UTF-8, UTF-16, UTF-32 and wide strings, and provides locale-independent text
 * helpers and scanners. Conversions pass through single code points: a walker decodes the source
 * and an appender encodes each result, while UTF-32 and wide strings already hold one code point
 * per element. Malformed input is skipped rather than reported. The number scanner reads a
 * zero-terminated text one character at a time and reports where it stopped.
 */
#include "lang/String.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "lang/UTFConverter.h"

namespace lang {
namespace string {

// Entry k is the weight of fraction digit k, counted from zero: in 0.25 the 5 has k = 1 and weighs
// 1e-2.
double const FRAC_TABLE[18] = {1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,
                               1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18};

namespace {

// Character classes of the C locale, whatever locale the host process has set,
// and defined for every byte value.
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Narrower than isSpace: vertical tab and form feed are not trimmed.
bool isTrimmed(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// UTF-16 bytes are encoded and decoded in host order, so they can be copied to and from units
// unchanged.
bool const s_bigEndian = !littleEndian();

// Appends the UTF-8 or UTF-16 form of one code point; a value the encoding cannot
// hold is dropped.
void appendUTF8(std::string& out, int codePoint) {
  unsigned char scratch[4];
  int written = 0;
  if (encode_UTF8(scratch, 4, &written, codePoint)) out.append(reinterpret_cast<char*>(scratch), written);
}

void appendUTF16(UTF16String& out, int codePoint) {
  unsigned char scratch[4];
  int written = 0;
  if (!encode_UTF16(scratch, 4, &written, codePoint, s_bigEndian)) return;
  // A code point above U+FFFF fills four bytes and so gives two units: U+1F600 becomes D83D DE00.
  for (int i = 0; i < written; i += 2) {
    unsigned short unit;
    std::memcpy(&unit, scratch + i, 2);
    out.push_back(unit);
  }
}

// Walks UTF-8 text, skipping one byte after each failed decode.
template <typename Emit>
void walkUTF8(std::string const& text, Emit emit) {
  unsigned char const* p = reinterpret_cast<unsigned char const*>(text.data());
  size_t const size = text.size();
  size_t i = 0;
  while (i < size) {
    size_t left = size - i;
    int consumed = 0, codePoint = 0;
    // The decoder takes an int length, so longer text is offered in clamped views; i still
    // advances through all of it.
    if (decode_UTF8(p + i, left > INT_MAX ? INT_MAX : static_cast<int>(left), &consumed, &codePoint)) {
      emit(codePoint);
      i += static_cast<size_t>(consumed);
    } else {
      ++i;
    }
  }
}

// Walks UTF-16 units, skipping one unit after each failed decode (a high
// surrogate in the last unit is dropped that way).
template <typename Emit>
void walkUTF16(UTF16String const& text, Emit emit) {
  size_t const size = text.size();
  size_t i = 0;
  while (i < size) {
    unsigned char units[4];
    // Two units are enough for a surrogate pair; the last unit is offered alone to avoid reading
    // past the end.
    size_t take = size - i >= 2 ? 2 : 1;
    std::memcpy(units, text.data() + i, take * 2);
    int consumed = 0, codePoint = 0;
    if (decode_UTF16(units, static_cast<int>(take * 2), &consumed, &codePoint, s_bigEndian)) {
      emit(codePoint);
      // The decoder counts bytes, so a pair consumes 4 and advances two units.
      i += static_cast<size_t>(consumed) / 2;
    } else {
      ++i;
    }
  }
}

template <typename String>
std::string utf8FromCodePoints(String const& text) {
  std::string out;
  out.reserve(text.size());
  for (auto c : text) appendUTF8(out, static_cast<int>(c));
  return out;
}

template <typename String>
UTF16String utf16FromCodePoints(String const& text) {
  UTF16String out;
  out.reserve(text.size());
  for (auto c : text) appendUTF16(out, static_cast<int>(c));
  return out;
}

// Copies elements without checking them, so invalid code points pass through, unlike in the
// encoding conversions.
template <typename To, typename From>
To copyElements(From const& text) {
  To out;
  out.reserve(text.size());
  for (auto c : text) out.push_back(static_cast<typename To::value_type>(c));
  return out;
}

}  // namespace

// Where wchar_t has 16 bits, the casts below would cut code points above U+FFFF.
static_assert(sizeof(wchar_t) == 4, "wide strings hold one code point per element");

std::string to_string(int value) { return strprintf("%d", value); }
std::string to_string(long value) { return strprintf("%ld", value); }
std::string to_string(long long value) { return strprintf("%lld", value); }
std::string to_string(unsigned int value) { return strprintf("%u", value); }
std::string to_string(unsigned long value) { return strprintf("%lu", value); }
std::string to_string(unsigned long long value) { return strprintf("%llu", value); }
// Floating values get six decimals: 0.5 becomes "0.500000".
std::string to_string(float value) { return strprintf("%f", static_cast<double>(value)); }
std::string to_string(double value) { return strprintf("%f", value); }
std::string to_string(long double value) { return strprintf("%Lf", value); }

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string tolower(std::string const& text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string toupper(std::string const& text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string trim(std::string const& text) {
  size_t first = 0;
  while (first < text.size() && isTrimmed(text[first])) ++first;
  // Past this check some character is kept, which is what stops the backward scan.
  if (first == text.size()) return std::string();
  size_t last = text.size() - 1;
  while (isTrimmed(text[last])) --last;
  return text.substr(first, last - first + 1);
}

// Keeps empty pieces, so there is at least one: "a,,b" gives "a", "" and "b", and "a," gives "a"
// and "".
std::vector<std::string> split(std::string const& text, std::string const& delimiter) {
  std::vector<std::string> pieces;
  // An empty delimiter would match at the same position forever.
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string toUTF8string(UTF16String const& text) {
  std::string out;
  out.reserve(text.size());
  walkUTF16(text, [&out](int c) { appendUTF8(out, c); });
  return out;
}
std::string toUTF8string(UTF32String const& text) { return utf8FromCodePoints(text); }
std::string toUTF8string(std::wstring const& text) { return utf8FromCodePoints(text); }

UTF16String toUTF16string(std::string const& utf8) {
  UTF16String out;
  out.reserve(utf8.size());
  walkUTF8(utf8, [&out](int c) { appendUTF16(out, c); });
  return out;
}
UTF16String toUTF16string(UTF32String const& text) { return utf16FromCodePoints(text); }
UTF16String toUTF16string(std::wstring const& text) { return utf16FromCodePoints(text); }

UTF32String toUTF32string(std::string const& utf8) {
  UTF32String out;
  walkUTF8(utf8, [&out](int c) { out.push_back(static_cast<unsigned int>(c)); });
  return out;
}
UTF32String toUTF32string(UTF16String const& text) {
  UTF32String out;
  walkUTF16(text, [&out](int c) { out.push_back(static_cast<unsigned int>(c)); });
  return out;
}
UTF32String toUTF32string(std::wstring const& text) { return copyElements<UTF32String>(text); }

std::wstring towstring(std::string const& utf8) {
  std::wstring out;
  walkUTF8(utf8, [&out](int c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}
std::wstring towstring(UTF16String const& text) {
  std::wstring out;
  walkUTF16(text, [&out](int c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}
std::wstring towstring(UTF32String const& text) { return copyElements<std::wstring>(text); }

// Parses optional spaces, a sign, digits, a fraction and an exponent. The text must not be null;
// end and error may be. For "12abc" end points to 'a', but for "12" to the '2', the last character
// taken.
double scanDouble(char const* text, char const** end, int* error) {
  char const* endLocal;
  int errorLocal;
  if (!end) end = &endLocal;
  if (!error) error = &errorLocal;
  *error = 0;
  *end = text;

  // These are declared up front because a goto may not jump past an initialised variable into its
  // scope.
  double sign = 1.0, mantissa = 0.0, exponentSign = 1.0, exponent = 0.0;
  bool digits = false;
  char const* p = text;
  unsigned char c = 0;
  // Takes the next character; false once the text has ended. `*end` names the
  // last character taken.
  auto next = [&]() {
    if (*p == 0) return false;
    *end = p;
    c = static_cast<unsigned char>(*p++);
    return true;
  };
  auto overflow = [&]() { return sign < 0 ? -HUGE_VAL : HUGE_VAL; };

  do {
    if (!next()) goto finish;
  } while (isSpace(c));

  if (c == '-' || c == '+') {
    if (c == '-') sign = -1.0;
    if (!next()) goto finish;
  }

  digits = isDigit(c);
  while (isDigit(c)) {
    mantissa *= 10.0;
    if (mantissa >= DBL_MAX) return overflow();
    mantissa += c - '0';
    if (!next()) goto finish;
  }

  if (c == '.') {
    // A point needs a digit on at least one side: "5." and ".5" are accepted, ".x" is an error.
    bool const digitBefore = digits;
    if (!next()) goto finish;
    if (!digitBefore && !isDigit(c)) {
      *error = 738;
      return 0.0;
    }
    digits = true;
    double place = 0.0;
    for (int k = 0; isDigit(c); ++k) {
      // Beyond the table each further digit weighs a tenth of the one before.
      place = k < 18 ? FRAC_TABLE[k] : place * 0.1;
      mantissa += (c - '0') * place;
      if (!next()) goto finish;
    }
  }

  if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
    // From here the flag stands for the exponent's own digits, so text that ends before one of
    // them yields 0.
    digits = false;
    if (!next()) goto finish;
    if (c == '-' || c == '+') {
      if (c == '-') exponentSign = -1.0;
      if (!next()) goto finish;
    }
    if (!isDigit(c)) {
      *error = 763;
      return 0.0;
    }
    digits = true;
    while (isDigit(c)) {
      // Accumulating in a double lets a very long exponent grow without integer overflow.
      exponent *= 10.0;
      if (exponent >= DBL_MAX) {
        // A vanishing power of ten (or a zero mantissa) gives zero, not an overflow.
        if (exponentSign < 0 || mantissa == 0.0) return sign * 0.0;
        return overflow();
      }
      exponent += c - '0';
      if (!next()) goto finish;
    }
  }

finish:
  if (!digits) return 0.0;
  {
    double const value = sign * mantissa;
    // Returning early avoids zero times infinity, which is NaN: "0e999" gives 0. The sign is kept,
    // so "-0" gives negative zero.
    if (mantissa == 0.0) return value;  // zero times any power of ten
    // For "-2.5e3" the mantissa is 2.5 and the power 1000, so the result is -2500.
    double const p10 = exponent > 0.0 ? std::pow(10.0, exponentSign * exponent) : 1.0;
    if (p10 >= DBL_MAX) return overflow();
    double const result = p10 * value;
    if (std::fabs(result) >= DBL_MAX) return result < 0 ? -HUGE_VAL : HUGE_VAL;
    return result;
  }
}

// Copies the next word and returns the number of bytes copied. With "  hello x" and a bufferSize
// of 4 it stores "hel" and returns 3, while end points past the whole word, so the cut part is not
// scanned again.
int scanString(char const* text, char* buffer, int bufferSize, char const** end) {
  char const* p = text;
  while (*p && isSpace(static_cast<unsigned char>(*p))) ++p;
  char const* word = p;
  while (*p && !isSpace(static_cast<unsigned char>(*p))) ++p;
  if (end) *end = p;
  size_t length = static_cast<size_t>(p - word);
  // One byte is kept for the terminator; with a bufferSize of 0 or less the buffer is not touched
  // and the result is 0.
  size_t const room = bufferSize > 0 ? static_cast<size_t>(bufferSize) - 1 : 0;
  if (length > room) length = room;
  if (bufferSize > 0) {
    std::memcpy(buffer, word, length);
    buffer[length] = 0;
  }
  return static_cast<int>(length);
}

}  // namespace string
}  // namespace lang
