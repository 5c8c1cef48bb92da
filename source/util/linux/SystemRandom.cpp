/*
 * Fills the buffer by repeated getrandom calls, as one call may return fewer bytes than asked.
 */
#include "source/util/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>

#include "lang/Exception.h"

namespace util {
namespace detail {

void fillSystemRandom(unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t const got = getrandom(data, size, 0);
    if (got < 0) {
      // A signal interrupted the call, so the same request is repeated.
      if (errno == EINTR) continue;
      throw lang::Exception(lang::Format("getrandom failed with error {0}", static_cast<double>(errno)));
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace detail
}  // namespace util
