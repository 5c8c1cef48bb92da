#include "source/io/posix/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace io {
namespace detail {

FILE* openPrivateForWriting(char const* path) {
  int const fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, PRIVATE_FILE_MODE);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int const error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace detail
}  // namespace io
