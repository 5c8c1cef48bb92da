/*
 * Formats text under the C locale, so a decimal point stays '.' whatever locale the host process
 * has set. The string versions measure and grow their output as needed, and all of them end in the
 * one buffer function that switches the locale.
 */
#include "lang/Printf.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <locale.h>

namespace lang {

namespace {
locale_t cLocale() {
  // Created once, kept for the life of the process.
  static locale_t const s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return s_locale;
}
}  // namespace

// uselocale affects only the calling thread, so other threads keep their locale while the scope
// lives.
CLocaleScope::CLocaleScope() : m_previous(uselocale(cLocale())) {}
CLocaleScope::~CLocaleScope() { uselocale(static_cast<locale_t>(m_previous)); }

int vsnprintf(char* buffer, int size, char const* format, va_list args) {
  CLocaleScope c;
  return std::vsnprintf(buffer, size > 0 ? static_cast<size_t>(size) : 0, format, args);
}

int snprintf(char* buffer, int size, char const* format, ...) {
  va_list args;
  va_start(args, format);
  int n = lang::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

// Returns the length, or a negative value on failure. Starting empty, "%d" with 42 measures 2,
// grows the string to 3 to hold the terminator, prints again and trims back to 2.
int vstrprintf(std::string& out, char const* format, va_list args) {
  // `out` is the first buffer: a caller that sized it beforehand saves a pass. An
  // empty string only measures.
  va_list copy;
  va_copy(copy, args);
  int n = lang::vsnprintf(out.empty() ? nullptr : &out[0], static_cast<int>(out.size()), format, copy);
  va_end(copy);
  if (n < 0) {
    out.clear();
    return n;
  }
  if (out.size() < static_cast<size_t>(n) + 1) {
    try {
      out.resize(static_cast<size_t>(n) + 1);
    } catch (std::exception const&) {
      return -1;
    }
    // The first pass used up its copy, so the second needs a fresh one.
    va_copy(copy, args);
    n = lang::vsnprintf(&out[0], static_cast<int>(out.size()), format, copy);
    va_end(copy);
    if (n < 0) {
      out.clear();
      return n;
    }
  }
  out.resize(static_cast<size_t>(n));
  return n;
}

int strprintf(std::string& out, char const* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vstrprintf(out, format, args);
  va_end(args);
  return n;
}

std::string strprintf(char const* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  int n = vstrprintf(out, format, args);
  va_end(args);
  if (n < 0) out.clear();
  return out;
}

}  // namespace lang
