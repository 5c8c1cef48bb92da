#pragma once

#include <cstdarg>
#include <string>

namespace lang {

// printf family that always formats numbers in the C locale, whatever locale the
// host process has set.
int vsnprintf(char* buffer, int size, char const* format, va_list args) __attribute__((format(printf, 3, 0)));
int snprintf(char* buffer, int size, char const* format, ...) __attribute__((format(printf, 3, 4)));
// Length of the formatted text, negative on failure; the text is left in `out`.
int vstrprintf(std::string& out, char const* format, va_list args) __attribute__((format(printf, 2, 0)));
int strprintf(std::string& out, char const* format, ...) __attribute__((format(printf, 2, 3)));
std::string strprintf(char const* format, ...) __attribute__((format(printf, 1, 2)));

// Makes the calling thread use the C locale while it lives (number text and
// character classes independent of the host's setlocale).
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(CLocaleScope const&) = delete;
  CLocaleScope& operator=(CLocaleScope const&) = delete;

 private:
  void* m_previous;
};

}  // namespace lang
