/*
 * Converts between raw byte strings and spaced hexadecimal text, and between strings and byte
 * vectors.
 */
#pragma once

// Byte strings written as hexadecimal text ("08 01 0A"), for wire tables.

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace flowtest {

// Characters that are not hex digits are skipped and digits pair up across them, so "0 8" and "08"
// both give the byte 8. A single digit left at the end adds nothing.
inline std::string bytes(std::string const& hexText) {
  std::string out;
  int high = -1;
  for (char c : hexText) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int const value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    if (high < 0) {
      high = value;
    } else {
      out += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  return out;
}

inline std::string hex(std::string const& raw) {
  std::string out;
  char buffer[4];
  // Read as unsigned, since a negative char would be widened to more than two digits.
  for (unsigned char c : raw) {
    std::snprintf(buffer, sizeof buffer, out.empty() ? "%02X" : " %02X", c);
    out += buffer;
  }
  return out;
}

inline std::vector<unsigned char> vec(std::string const& raw) { return std::vector<unsigned char>(raw.begin(), raw.end()); }
inline std::string str(std::vector<unsigned char> const& v) { return std::string(v.begin(), v.end()); }

}  // namespace flowtest
