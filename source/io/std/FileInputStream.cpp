/*
 * Reads files through a stdio FILE that Impl opens in its constructor and closes in its
 * destructor. Failing to open, read or skip throws IOException, while a failed seek returns false.
 * The size left is found by moving the file position to the end and back, so calls on one stream
 * must not overlap between threads.
 */
#include "io/FileInputStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "io/IOException.h"
#include "io/PathName.h"

namespace io {

class FileInputStream::Impl : public lang::Object {
 public:
  explicit Impl(std::string const& path) : m_path(PathName(path).toString()), m_file(nullptr) {
    // fopen can open a folder for reading on POSIX systems, and only the reads then fail, so a
    // path ending in a separator is refused here.
    if (!m_path.empty() && (m_path.back() == '/' || m_path.back() == '\\')) {
      throw IOException(lang::Format("Failed to open {0} with errno {1}", m_path, EINVAL));
    }
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file) {
      int const error = errno;
      throw IOException(lang::Format("Failed to open {0} with errno {1} ({2})", m_path, error, std::strerror(error)));
    }
  }

  ~Impl() override { std::fclose(m_file); }

  // A short count without an error is the end of the file: with 10 bytes left, asking for 64
  // returns 10 and the next call 0.
  int read(void* data, int size) {
    size_t const n = std::fread(data, 1, static_cast<size_t>(size), m_file);
    if (n < static_cast<size_t>(size) && std::ferror(m_file)) {
      throw IOException(lang::Format("Failed to read {0} bytes from {1}", size, m_path));
    }
    return static_cast<int>(n);
  }

  int skip(int count) {
    if (std::fseek(m_file, count, SEEK_CUR) != 0) {
      throw IOException(lang::Format("Failed to skip {0} bytes from {1}", count, m_path));
    }
    return count;
  }

  // The values of SeekMode go to fseek unchanged, so they must equal SEEK_SET, SEEK_CUR and
  // SEEK_END.
  bool seek(int offset, SeekMode mode) { return std::fseek(m_file, offset, static_cast<int>(mode)) == 0; }

  int available() const {
    long const position = std::ftell(m_file);
    // A file that cannot seek (a pipe) cannot tell its size.
    if (position < 0) return -1;
    std::fseek(m_file, 0, SEEK_END);
    long const end = std::ftell(m_file);
    // Restored before the checks below, so a throw or -1 does not leave the position at the end.
    // At byte 30 of 100 the result is 70.
    std::fseek(m_file, position, SEEK_SET);
    if (std::ferror(m_file)) throw IOException(lang::Format("Failed to seek {0}", m_path));
    if (end < 0) return -1;
    // Sizes are int: a larger rest would be narrowed to a wrong, maybe small, size.
    if (end - position > std::numeric_limits<int>::max()) {
      throw IOException(lang::Format("File {0} is too large to read", m_path));
    }
    return static_cast<int>(end - position);
  }

  std::string const& path() const { return m_path; }

 private:
  std::string m_path;
  FILE* m_file;
};

FileInputStream::FileInputStream(std::string const& path) : m_impl(new Impl(path)) {}

FileInputStream::~FileInputStream() = default;

int FileInputStream::read(void* data, int size) { return m_impl->read(data, size); }

int FileInputStream::skip(int count) { return m_impl->skip(count); }

bool FileInputStream::seek(int offset, SeekMode mode) { return m_impl->seek(offset, mode); }

int FileInputStream::available() const { return m_impl->available(); }

std::string FileInputStream::toString() const { return m_impl->path(); }

std::string FileInputStream::path() {
  char buffer[512];
  // getcwd fails when the path and its terminator exceed 512 bytes; the result is then empty.
  if (!::getcwd(buffer, sizeof buffer)) return std::string();
  return PathName(static_cast<char const*>(buffer)).toString();
}

}  // namespace io
