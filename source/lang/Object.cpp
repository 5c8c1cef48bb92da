/*
 * Reports failed assertions before aborting, and ties tokens to object lifetime.
 */
#include "lang/Object.h"

#include <cstdio>
#include <cstdlib>

#include "lang/Assert.h"

namespace lang {

namespace detail {
void assertionFailed(char const* expression, char const* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", expression, file, line);
  std::fflush(stderr);
  std::abort();
}

void Token::release() {
  if (--m_count == 0) delete this;
}
}  // namespace detail

Object::~Object() {
  LANG_ASSERT_TEXT(0 == m_refs.load(std::memory_order_relaxed), "0 == m_refs");
  // A token can outlive its object while others hold counts on it; clearing its pointer first lets
  // them see that.
  if (m_token) {
    m_token->m_object = nullptr;
    m_token->release();
  }
}

}  // namespace lang
