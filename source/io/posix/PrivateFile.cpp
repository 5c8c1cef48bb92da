#include "source/io/posix/PrivateFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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

namespace {

int openLockFile(std::string const& path) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
  if (fd < 0) {
    int const error = errno;
    throw IOException(
        lang::Format("Failed to open {0} for locking, with errno {1} ({2})", path, error, std::strerror(error)));
  }
  return fd;
}

// One try on `fd`: true when locked, false when another holder has it; throws
// (closing `fd`) on any other failure.
bool tryFlock(int fd, std::string const& path) {
  for (;;) {
    // flock, not fcntl: its lock belongs to the open file, so two opens in one
    // process exclude each other as two processes do.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    int const error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return false;
    ::close(fd);
    throw IOException(lang::Format("Failed to lock {0} with errno {1} ({2})", path, error, std::strerror(error)));
  }
}

}  // namespace

int lockExclusive(std::string const& path, long waitMilliseconds) {
  int const fd = openLockFile(path);
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  std::chrono::milliseconds pause(1);
  while (!tryFlock(fd, path)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      throw IOException(lang::Format("Timed out waiting for the lock {0}", path));
    }
    // Holders keep the lock for one small file's read and write: short waits first.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return fd;
}

int tryLockExclusive(std::string const& path) {
  int const fd = openLockFile(path);
  if (tryFlock(fd, path)) return fd;
  ::close(fd);
  return -1;
}

void unlock(int handle) {
  ::flock(handle, LOCK_UN);
  ::close(handle);
}

}  // namespace detail
}  // namespace io
