/*
 * Reads a text file into a string after checking that it is a regular file with the expected owner
 * and write permissions. The path is opened once, and both the check and the reads use that
 * descriptor, so the file checked is the file read. The descriptor is closed on every way out,
 * exceptions included.
 */
#include "social/PrivateTextFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/IOException.h"

namespace vnt {
namespace social {

namespace {

// Not copyable, because two copies would close the same descriptor twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(FileDescriptor const&) = delete;
  FileDescriptor& operator=(FileDescriptor const&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Takes the error as a value, since building the message could change errno.
io::IOException failure(char const* what, std::string const& path, int error) {
  return io::IOException(lang::Format("{0} {1} with errno {2} ({3})", std::string(what), path, error,
                                      std::string(std::strerror(error))));
}

}  // namespace

std::string readPrivateTextFile(std::string const& path) {
  // O_NOFOLLOW: a link planted at the path is refused, not followed; O_NONBLOCK
  // keeps a FIFO there from stalling the open.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) throw failure("Failed to open", path, errno);

  struct stat info;
  if (::fstat(file.get(), &info) != 0) throw failure("Failed to inspect", path, errno);
  // Modes 0600 and 0644 pass, while 0664 fails on the group's write bit.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw io::IOException(lang::Format(
        "Ignoring {0}: not a regular file owned by this user and writable only by it", path));
  if (info.st_size <= 0) return std::string();

  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t const count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw failure("Failed to read", path, errno);
    }
    if (count == 0) break;
    // Drops every newline, not just the last: two lines "ab" and "cd" become "abcd".
    for (ssize_t i = 0; i < count; ++i)
      if (buffer[i] != '\n') text.push_back(buffer[i]);
  }
  return text;
}

}  // namespace social
}  // namespace vnt
