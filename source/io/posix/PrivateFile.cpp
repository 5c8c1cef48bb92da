#include "source/io/posix/PrivateFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
  for (;;) {
    std::string name = path + TEMPORARY_SUFFIX + "XXXXXX";
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600; close-on-exec keeps the
    // file out of child processes, which could hold it past its rename.
    int const fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Locked for the writer's life: removeTemporaries leaves it alone. One that
    // a remover took between the create and the lock is gone: made anew.
    struct stat st;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
      int const error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) continue;
      // Any other failure would fail again, making a new file at every pass.
      ::unlink(name.c_str());
      errno = error;
      return nullptr;
    }
    if (st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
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
}

HeldTemporary openHeldTemporary(std::string& path) {
  std::string name = path;
  FILE* const file = openPrivateUnique(name);
  if (!file) return HeldTemporary{nullptr, -1};
  // The lock belongs to the open file, which this duplicate keeps.
  int const hold = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
  if (hold < 0) {
    int const error = errno;
    std::fclose(file);
    ::unlink(name.c_str());
    errno = error;
    return HeldTemporary{nullptr, -1};
  }
  path = name;
  return HeldTemporary{file, hold};
}

int createHeldTemporary(std::string& path) {
  HeldTemporary const temporary = openHeldTemporary(path);
  if (temporary.file) std::fclose(temporary.file);
  return temporary.hold;
}

namespace {

int openLockFile(std::string const& path) {
  // Never through a link, and never blocking: a FIFO put in its place would wait
  // for a writer for good.
  int const fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, PRIVATE_FILE_MODE);
  if (fd < 0) {
    int const error = errno;
    throw IOException(
        lang::Format("Failed to open {0} for locking, with errno {1} ({2})", path, error, std::strerror(error)));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw IOException(lang::Format("Failed to open {0} for locking: it is no regular file", path));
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

namespace {

// Whether `fd` is still the file named `path`: its holder may have removed it
// (and someone made it anew) between this open and this lock.
bool stillNamed(int fd, std::string const& path) {
  struct stat opened;
  struct stat named;
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

int lockWithin(std::string const& path, long waitMilliseconds) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  std::chrono::milliseconds pause(1);
  for (;;) {
    int const fd = openLockFile(path);
    if (tryFlock(fd, path)) {
      if (stillNamed(fd, path)) return fd;
      ::close(fd);  // a removed file's lock excludes nobody: the current one's is taken
      continue;
    }
    ::close(fd);
    auto const now = std::chrono::steady_clock::now();
    if (now >= deadline) return -1;
    // Holders keep the lock for one small file's read and write: short waits first.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

int lockExclusive(std::string const& path, long waitMilliseconds) {
  int const fd = lockWithin(path, waitMilliseconds);
  if (fd < 0) throw IOException(lang::Format("Timed out waiting for the lock {0}", path));
  return fd;
}

int tryLockExclusive(std::string const& path) { return lockWithin(path, 0); }

namespace {

// Deletes the temporary `full` unless a live writer holds it.
bool removeUnheld(std::string const& full) {
  // Only files: a link, FIFO or folder of that name is nobody's temporary.
  int const fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A live writer holds its temporary's lock; a killed one's went with it.
  // Removed under the lock, so no writer can take it meanwhile.
  bool const removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::unlink(full.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

int removeTemporaries(std::string const& path) {
  std::string::size_type const slash = path.rfind('/');
  std::string const folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string const prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + TEMPORARY_SUFFIX;
  std::size_t const length = prefix.size() + 6;  // the six characters mkostemp puts in
  DIR* const dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> names;
  while (dirent const* entry = ::readdir(dir)) {
    std::string const name = entry->d_name;
    if (name.size() == length && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  ::closedir(dir);
  int removed = 0;
  for (std::string const& name : names) removed += removeUnheld(folder + "/" + name) ? 1 : 0;
  return removed;
}

bool isTemporaryName(std::string const& path) {
  std::string::size_type const slash = path.rfind('/');
  std::string::size_type const name = slash == std::string::npos ? 0 : slash + 1;
  std::size_t const suffix = std::strlen(TEMPORARY_SUFFIX) + 6;
  return path.size() > name + suffix &&
         path.compare(path.size() - suffix, std::strlen(TEMPORARY_SUFFIX), TEMPORARY_SUFFIX) == 0;
}

bool removeTemporary(std::string const& path) { return isTemporaryName(path) && removeUnheld(path); }

void unlock(int handle) {
  ::flock(handle, LOCK_UN);
  ::close(handle);
}

}  // namespace detail
}  // namespace io
