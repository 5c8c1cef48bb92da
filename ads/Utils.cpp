/*
 * Helpers for the ad views that turn screen density into a scale factor, parse whole-number
 * properties strictly and test prefixes.
 */
#include "ads/Utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ads/AdSupport.h"

namespace vnt {
namespace ads {
namespace utils {

float getDisplayScale() { return static_cast<float>(AdSupport::getPPI()) / 160.0f; }

int stringToInt(std::string const& text) {
  if (text.empty()) return 0;
  char const* const begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long const value = std::strtoll(begin, &end, 10);
  // strtoll stops at the first character it cannot use, so "12px" and "1.5" end short of the full
  // size and give 0.
  if (end == begin || end != begin + text.size() || errno == ERANGE) return 0;
  if (value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

bool startsWith(std::string const& text, std::string const& prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace utils
}  // namespace ads
}  // namespace vnt
