#pragma once

// Programming errors stop the process in every build; the message names the
// failed expression.
namespace lang {
namespace detail {
[[noreturn]] void assertionFailed(char const* expression, char const* file, int line);
}
}  // namespace lang

#define LANG_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::lang::detail::assertionFailed(#expr, __FILE__, __LINE__))

// Asserts with an explicit expression text (where the text names a field).
#define LANG_ASSERT_TEXT(cond, text) \
  ((cond) ? static_cast<void>(0) : ::lang::detail::assertionFailed(text, __FILE__, __LINE__))
