/*
 * Carries out file system operations with POSIX calls and keeps no state between them. Most
 * failures become an IOException with the path, the errno and its text, so errno has to survive
 * until the throwing helper reads it. Missing parent folders are made by createMissing and
 * createDirectory calling each other up the path. Listing is left to the shared pattern walk,
 * which gets the POSIX listing step as a callback.
 */
#include "io/BasicFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

#include "io/IOException.h"
#include "io/PathName.h"
#include "source/io/detail/Enumerate.h"
#include "source/io/posix/Listing.h"
#include "source/io/posix/PrivateFile.h"

namespace io {

namespace {

// Throws `pattern` filled with the path, errno and its text (errno read first).
[[noreturn]] void throwErrno(char const* pattern, std::string const& path) {
  int const error = errno;
  throw IOException(lang::Format(pattern, path, error, std::strerror(error)));
}

[[noreturn]] void throwErrno(char const* pattern, std::string const& from, std::string const& to) {
  int const error = errno;
  throw IOException(lang::Format(pattern, from, to, error, std::strerror(error)));
}

void statOrThrow(std::string const& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) throwErrno("Failed to stat file '{0}' with errno {1} ({2})", path);
}

// Unlike isDirectory this does not throw: any stat failure counts as no directory.
bool directoryExists(std::string const& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the missing folders above `path`.
void createMissing(std::string const& path) {
  std::string const parent = PathName(path).parent().toString();
  // For "a/b/c" this asks for "a/b", which first asks for "a"; the parent of "a" is empty and ends
  // the recursion. The folders are then made from the top down.
  if (!parent.empty() && !directoryExists(parent)) BasicFileSystem::createDirectory(parent, true);
}

// A descriptor that is closed on every way out.
class fd {
 public:
  fd(std::string const& path, int flags, mode_t mode = 0) : m_fd(::open(path.c_str(), flags, mode)) {
    // Throwing here means the destructor does not run, so close never gets a negative descriptor.
    if (m_fd < 0) throwErrno("Failed to open file '{0}' with errno {1} ({2})", path);
  }
  ~fd() { ::close(m_fd); }
  // A copy would close the same descriptor twice.
  fd(fd const&) = delete;
  fd& operator=(fd const&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Reads `count` bytes of `in` whole, then writes them to `out`. False with errno
// set on failure, also when the source ends early (it shrank meanwhile).
bool sendData(int out, int in, size_t count) {
  // The whole file is held in memory, and bytes added to the source after its size was taken are
  // not copied.
  std::vector<char> buffer(count);
  size_t done = 0;
  while (done < count) {
    ssize_t const n = ::read(in, buffer.data() + done, count - done);
    if (n < 0) return false;
    if (n == 0) {
      // A read that returns 0 sets no errno, and the caller builds its message from it.
      errno = ENODATA;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  done = 0;
  while (done < count) {
    // write may take only part of the data, so the loop goes on from what was accepted.
    ssize_t const n = ::write(out, buffer.data() + done, count - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// std::remove deletes files and empty folders alike; its nonzero result on failure stops the walk.
int removeDirectoryItem(char const* path, struct stat const*, int, struct FTW*) { return std::remove(path); }

bool removeDirectoryRecursively(std::string const& path) {
  // FTW_DEPTH visits a folder after its contents, when it can be removed. FTW_PHYS does not follow
  // links, so a link is deleted and its target stays. At most 64 descriptors are held open.
  return ::nftw(path.c_str(), removeDirectoryItem, 64, FTW_PHYS | FTW_DEPTH) == 0;
}

}  // namespace

lang::Ptr<FileInputStream> BasicFileSystem::createInputStream(std::string const& path) {
  return new FileInputStream(path);
}

lang::Ptr<FileOutputStream> BasicFileSystem::createOutputStream(std::string const& path, bool createParents) {
  if (createParents) {
    std::string const parent = PathName(path).parent().toString();
    // A bare file name has an empty parent, so there is nothing to create.
    if (!parent.empty() && !isDirectory(parent)) createDirectory(parent, true);
  }
  return new FileOutputStream(path);
}

lang::Ptr<MemoryMappedFile> BasicFileSystem::openMemoryMappedFile(std::string const& path) {
  return new MemoryMappedFile(path);
}

// access follows links, so a dangling link does not exist here.
bool BasicFileSystem::exists(std::string const& path) { return ::access(path.c_str(), F_OK) == 0; }

bool BasicFileSystem::isFile(std::string const& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  // Only a missing name is a plain "no". For "a/b" where "a" is a file, errno is ENOTDIR and the
  // call throws.
  if (errno == ENOENT) return false;
  throwErrno("Failed to check if {0} is a file with errno {1} ({2})", path);
}

bool BasicFileSystem::isDirectory(std::string const& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (errno == ENOENT) return false;
  throwErrno("Failed to check if {0} is a directory with errno {1} ({2})", path);
}

int64_t BasicFileSystem::getSize(std::string const& path) {
  struct stat info;
  statOrThrow(path, info);
  return static_cast<int64_t>(info.st_size);
}

// No creation time is looked up: an existing path gives 0, a missing one throws.
int64_t BasicFileSystem::getCreationTime(std::string const& path) {
  if (!exists(path)) throw IOException(lang::Format("File does not exist: '{0}'", path));
  return 0;
}

int64_t BasicFileSystem::getLastAccessTime(std::string const& path) {
  struct stat info;
  statOrThrow(path, info);
  return static_cast<int64_t>(info.st_atime);
}

int64_t BasicFileSystem::getLastModifiedTime(std::string const& path) {
  struct stat info;
  statOrThrow(path, info);
  return static_cast<int64_t>(info.st_mtime);
}

// A text to compare for equality, not to order: replacing the file changes the inode, rewriting it
// changes size or time. Device 5, inode 12, 300 bytes and a time of 1000 s and 7 ns give
// "5:12:300:1000.7", the nanoseconds being unpadded. Empty when stat fails.
std::string BasicFileSystem::getVersion(std::string const& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::string();
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

void BasicFileSystem::touch(std::string const& path) {
  // Null times mean the current time.
  if (::utime(path.c_str(), nullptr) == 0) return;
  if (errno != ENOENT) throwErrno("utime() failed for file '{0}' with errno {1} ({2})", path);
  // Without O_TRUNC, a file that appears after the failed utime keeps its contents.
  int const file = ::open(path.c_str(), O_WRONLY | O_CREAT, detail::PRIVATE_FILE_MODE);
  if (file < 0) throwErrno("open() failed for file '{0}' with errno {1} ({2})", path);
  if (::close(file) != 0) throwErrno("close() failed for file '{0}' with errno {1} ({2})", path);
}

// A missing file counts as success and is not created; false means another failure.
bool BasicFileSystem::touchExisting(std::string const& path) {
  return ::utime(path.c_str(), nullptr) == 0 || errno == ENOENT;
}

void BasicFileSystem::copy(std::string const& from, std::string const& to, bool createParents) {
  // Applies to the files below a copied folder too: their target folders come from this call, so
  // without createParents they must exist already.
  if (createParents) createMissing(to);
  if (isDirectory(from)) {
    for (DirEntry const& entry : enumerate(from, std::string(), LIST_FILES | LIST_DIRECTORIES, false)) {
      std::string const name = PathName(entry.name).filename();
      // An empty name would copy the same folder again without end, and "." or ".." would leave
      // the entries below it.
      if (entry.name.empty() || name == "." || name == "..") continue;
      copy(from + "/" + entry.name, to + "/" + entry.name, createParents);
    }
    return;
  }
  fd const in(from, O_RDONLY);
  struct stat info;
  // Asked of the open descriptor, so size and mode belong to the very file being read, even if the
  // path is replaced meanwhile.
  if (::fstat(in.get(), &info) != 0) throwErrno("Failed to get file information for '{0}' with errno {1} ({2})", from);
  // Group and others lose their rights: copies stay private to the user.
  fd const out(to, O_WRONLY | O_CREAT | O_TRUNC, info.st_mode & 0700);
  if (!sendData(out.get(), in.get(), static_cast<size_t>(info.st_size))) {
    // errno is read before unwinding closes the two descriptors.
    throwErrno("Failed to copy '{0}' to '{1}' with errno {2} ({3})", from, to);
  }
}

void BasicFileSystem::move(std::string const& from, std::string const& to, bool) {
  // rename replaces an existing file by itself but refuses a folder that is not empty, so a target
  // folder goes first.
  if (directoryExists(to)) remove(to);
  rename(from, to);
}

void BasicFileSystem::rename(std::string const& from, std::string const& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throwErrno("Failed to rename '{0}' to '{1}' with errno {2} ({3})", from, to);
  }
}

void BasicFileSystem::remove(std::string const& path) {
  struct stat info;
  bool removed = false;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      removed = ::unlink(path.c_str()) == 0;
    } else if (S_ISDIR(info.st_mode)) {
      removed = removeDirectoryRecursively(path);
    } else {
      // stat succeeded, so errno must be set by hand: a socket, FIFO or device is left in place
      // and reported with ENOENT.
      errno = ENOENT;
    }
  }
  if (!removed) throwErrno("Failed to remove {0} with errno {1} ({2})", path);
}

void BasicFileSystem::createDirectory(std::string const& path, bool recursive) {
  if (recursive) createMissing(path);
  // EEXIST is accepted, so repeated or simultaneous calls for one folder succeed.
  if (::mkdir(path.c_str(), detail::PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST) {
    throwErrno("Failed to create directory {0} with errno {1} ({2})", path);
  }
}

uint64_t BasicFileSystem::getSpaceAvailable(std::string const& path) {
  if (!isDirectory(path)) {
    throw IOException(lang::Format("Failed to retrieve file system information for {0} (Not a directory)", path));
  }
  struct statvfs info;
  if (::statvfs(path.c_str(), &info) != 0) {
    throwErrno("Failed to retrieve file system information for {0} with errno {1} ({2})", path);
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Both are widened first so that the product is computed in 64 bits.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

void BasicFileSystem::setPermissions(std::string const& path, int mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Done by hand because throwErrno takes only strings, and the mode is a number.
    int const error = errno;
    throw IOException(lang::Format("Failed to change permission for {0} to {1} with errno {2} ({3})", path, mode,
                                   error, std::strerror(error)));
  }
}

// The backup flag has no effect here: setting it does nothing and reading it gives false.
void BasicFileSystem::setExcludeFromBackupFlag(std::string const&, bool) {}

bool BasicFileSystem::getExcludeFromBackupFlag(std::string const&) { return false; }

std::vector<DirEntry> BasicFileSystem::enumerate(std::string const& folder, std::string const& pattern, int flags,
                                                 bool recursive) {
  std::vector<DirEntry> out;
  detail::enumerate(detail::enumerateImpl, folder, pattern, flags, recursive, out);
  return out;
}

}  // namespace io
