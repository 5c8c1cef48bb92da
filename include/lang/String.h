#pragma once

#include <string>
#include <vector>

#include "lang/Math.h"
#include "lang/Printf.h"

namespace lang {
namespace string {

// One 16-bit code unit per element, machine byte order.
typedef std::basic_string<unsigned short> UTF16String;
// One code point per element.
typedef std::basic_string<unsigned int> UTF32String;

// Place values of the first 18 fraction digits: 0.1, 0.01, ... 1e-18.
extern double const FRAC_TABLE[18];

// Number text as the C conversions "%d", "%ld", "%lld", "%u", "%lu", "%llu" and,
// for floating point, "%f" / "%Lf" (six decimals, never exponent form). Always in
// the C locale, whatever locale the host has set.
std::string to_string(int value);
std::string to_string(long value);
std::string to_string(long long value);
std::string to_string(unsigned int value);
std::string to_string(unsigned long value);
std::string to_string(unsigned long long value);
std::string to_string(float value);
std::string to_string(double value);
std::string to_string(long double value);

// ASCII case folding; bytes from 0x80 up (UTF-8 sequences) stay as they are.
std::string tolower(std::string const& text);
std::string toupper(std::string const& text);

// Without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string trim(std::string const& text);

// The pieces between occurrences of the whole `delimiter`, empty pieces kept: one
// piece more than there are occurrences. An empty delimiter gives the whole text.
std::vector<std::string> split(std::string const& text, std::string const& delimiter);

// Conversions between encodings. Nothing is thrown: undecodable input is skipped
// (one byte or unit at a time) and unencodable code points are dropped.
std::string toUTF8string(UTF16String const& text);
std::string toUTF8string(UTF32String const& text);
std::string toUTF8string(std::wstring const& text);
UTF16String toUTF16string(std::string const& utf8);
UTF16String toUTF16string(UTF32String const& text);
UTF16String toUTF16string(std::wstring const& text);
UTF32String toUTF32string(std::string const& utf8);
UTF32String toUTF32string(UTF16String const& text);
UTF32String toUTF32string(std::wstring const& text);
std::wstring towstring(std::string const& utf8);
std::wstring towstring(UTF16String const& text);
std::wstring towstring(UTF32String const& text);

// Scans a decimal number (optional sign, digits, fraction, exponent with 'e', 'E',
// 'd' or 'D') after leading white space, independent of the locale. `end`
// receives the position of the last character read; `error` receives 0, 738 (a
// point with neither a digit before nor after it) or 763 (an exponent letter
// without digits). Text holding no number gives 0.0; overflow gives an infinity.
// Either out-parameter may be null; `text` must not be.
double scanDouble(char const* text, char const** end, int* error);

// Copies the first white-space delimited word of `text` into `buffer`, cut to
// bufferSize - 1 bytes and zero-terminated; returns the bytes copied. `end`
// (optional) receives the position just after the whole word. bufferSize >= 1.
int scanString(char const* text, char* buffer, int bufferSize, char const** end);

}  // namespace string
}  // namespace lang
