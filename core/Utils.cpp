/*
 * Text helpers for building URLs and request parameters. URLEncode() is the base: pathSegment()
 * and urlEncodePairs() pass their input through it, so callers hand them raw text, because text
 * already encoded would have its '%' encoded again as "%25".
 */
#include "vnt/Utils.h"

#include "vnt/Exception.h"

namespace vnt {
namespace Utils {

std::string const RFC_unreserved_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";

namespace {

// The same set as RFC_unreserved_chars, as a test that needs no string at load:
// URLs may be encoded by static initialisers of other files.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string URLEncode(std::string const& text) {
  static char const hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Works byte by byte: a space becomes "%20", and a two-byte UTF-8 character becomes two escapes.
  for (char ch : text) {
    // A negative char would give a negative index into hex below.
    unsigned char c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::string pathSegment(std::string const& value) {
  // The whole value is checked before anything is returned. Bytes from 0x80 up pass and are
  // escaped later.
  for (char ch : value) {
    unsigned char const c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) throw Exception("Refused path segment with a control character");
  }
  // URLEncode() leaves dots as they are, so these two names need their own escapes; a '/' inside a
  // value becomes "%2F" there and cannot start a new segment.
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  return URLEncode(value);
}

// Appends to the text so far: "a=1" with the pair ("b", "x y") gives "a=1&b=x%20y".
std::string urlEncodePairs(std::string text, std::pair<std::string, std::string> const& pair) {
  if (!text.empty()) text.push_back('&');
  text += URLEncode(pair.first);
  text.push_back('=');
  text += URLEncode(pair.second);
  return text;
}

std::string getOffsetFromUTC() { return "0"; }

std::string uint64_to_string(unsigned long long value) {
  // The largest 64-bit value has 20 digits, which leaves room for the final null.
  char buffer[24];
  char* p = buffer + sizeof(buffer);
  *--p = '\0';
  // Digits come out last first, so they are written backwards from the end. The body runs at least
  // once, so 0 gives "0".
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string(p);
}

std::string boolean_to_string(bool value) { return value ? "true" : "false"; }

}  // namespace Utils
}  // namespace vnt
