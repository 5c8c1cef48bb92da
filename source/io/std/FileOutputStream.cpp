/*
 * Writes a file in place through a stdio FILE: opening empties what was there, and the file stays
 * open until the stream is destroyed.
 */
#include "io/FileOutputStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/FileInputStream.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "source/io/posix/PrivateFile.h"

namespace io {

class FileOutputStream::Impl : public lang::Object {
 public:
  explicit Impl(std::string const& path) : m_path(PathName(path).toString()), m_file(nullptr) {
    // A missing file is created private to the user, and a symbolic link at the path fails with
    // ELOOP, which ends in the throw below.
    m_file = detail::openPrivateForWriting(m_path.c_str());
    if (!m_file) {
      // Saved first, since building the message may change errno.
      int const error = errno;
      throw IOException(
          lang::Format("Failed to open {0} for writing with errno {1} ({2})", m_path, error, std::strerror(error)));
    }
  }

  // Runs only when the constructor succeeded, so m_file is not null; closing also hands over the
  // bytes stdio still buffers.
  ~Impl() override { std::fclose(m_file); }

  void write(void const* data, int size) {
    size_t const n = std::fwrite(data, 1, static_cast<size_t>(size), m_file);
    if (n < static_cast<size_t>(size) && std::ferror(m_file)) {
      throw IOException(lang::Format("Failed to write {0} bytes to {1}", size, m_path));
    }
  }

  std::string const& path() const { return m_path; }

 private:
  std::string m_path;
  FILE* m_file;
};

FileOutputStream::FileOutputStream(std::string const& path) : m_impl(new Impl(path)) {}

FileOutputStream::~FileOutputStream() = default;

void FileOutputStream::write(void const* data, int size) { m_impl->write(data, size); }

std::string FileOutputStream::toString() const { return m_impl->path(); }

std::string FileOutputStream::path() { return FileInputStream::path(); }

}  // namespace io
