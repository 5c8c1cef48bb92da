#pragma once

#include <regex>
#include <string>

namespace testsupport {

// 36 characters: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
inline bool isUUIDText(std::string const& text) {
  static std::regex const pattern("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  return std::regex_match(text, pattern);
}

}  // namespace testsupport
