#include "source/io/posix/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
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

FILE* openPrivateUnique(std::string& path) {
  std::string name = path + ".tmp-XXXXXX";
  // mkstemp opens with O_CREAT | O_EXCL and mode 0600.
  int const fd = ::mkstemp(&name[0]);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int const error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = error;
    return nullptr;
  }
  path = name;
  return file;
}

}  // namespace detail
}  // namespace io
