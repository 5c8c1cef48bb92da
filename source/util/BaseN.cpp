/*
 * Reports the two failures of the base-N codecs out of line: a bad input character throws, a bad
 * alphabet fails an assertion.
 */
#include "util/BaseN.h"

#include "lang/Assert.h"
#include "lang/Exception.h"

namespace util {
namespace detail {

void throwBadBaseNCharacter(unsigned char c) {
  throw lang::Exception(lang::Format("BaseN::decode: Bad character in input: {0}", static_cast<double>(c)));
}

void failBadBaseNAlphabet() {
  LANG_ASSERT_TEXT(false, "BaseN: the alphabet must hold 2^b characters below 128");
  __builtin_unreachable();
}

}  // namespace detail
}  // namespace util
