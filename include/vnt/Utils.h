#pragma once

#include <string>
#include <utility>

namespace vnt {
namespace Utils {

// The unreserved characters of RFC 3986, which URLEncode leaves as they are.
extern std::string const RFC_unreserved_chars;

// Percent-encodes every byte outside RFC_unreserved_chars as "%XX" (upper-case
// hex). Never writes "+", and has no decoding counterpart.
std::string URLEncode(std::string const& text);

// A value spliced into a request path as one segment: URLEncode, with "." and ".."
// spelled out so nothing folds them into the path. Throws vnt::Exception for a
// NUL or other control character, which no name or id may hold.
std::string pathSegment(std::string const& value);

// One fold step over query or form pairs: `text`, then "&" when `text` is not
// empty, then the encoded name, "=" and the encoded value.
std::string urlEncodePairs(std::string text, std::pair<std::string, std::string> const& pair);

// `language` when not empty, else the platform's first preferred language
// ("en_EN" when it has none).
std::string getPreferredLanguage(std::string const& language);

// The offset from UTC sent with the device login: always "0".
std::string getOffsetFromUTC();

std::string uint64_to_string(unsigned long long value);
std::string boolean_to_string(bool value);

}  // namespace Utils
}  // namespace vnt
