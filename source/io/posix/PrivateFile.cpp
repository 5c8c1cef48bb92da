#include "source/io/posix/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/IOException.h"
#include "lang/Log.h"

namespace io {
namespace detail {

namespace {
char const* const TAG = "PrivateFile";
}  // namespace

namespace {

FILE* openWithFlags(char const* path, int flags) {
  int const fd = ::open(path, flags | O_CLOEXEC, PRIVATE_FILE_MODE);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int const error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

FILE* openPrivateForWriting(char const* path) { return openWithFlags(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW); }

FILE* openPrivateExclusive(char const* path) {
  // unlink removes a link itself, never what it points to.
  if (::unlink(path) != 0 && errno != ENOENT) return nullptr;
  return openWithFlags(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
}

void checkPrivateFolder(std::string const& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return;
  if (st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
  LANG_LOG(TAG, lang::log::PRIORITY_ERROR,
           "Refusing data folder %s: owned by user %u with mode %03o; it must be the user's own and writable by "
           "nobody else",
           folder.c_str(), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
  throw IOException(lang::Format("Data folder {0} is not private", folder));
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
