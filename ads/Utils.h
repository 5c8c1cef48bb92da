#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {
namespace ads {
namespace utils {

// Pixels per inch of the screen divided by 160 (1.0 at 160 ppi). Asks the platform
// each time.
float getDisplayScale();
// A whole base-10 int, optionally after white space and one sign, and nothing after
// it; 0 for anything else (empty text, a fraction, trailing text, out of range).
int stringToInt(std::string const& text);
// Byte-wise; an empty prefix always matches.
bool startsWith(std::string const& text, std::string const& prefix);

}  // namespace utils
}  // namespace ads
}  // namespace vnt
