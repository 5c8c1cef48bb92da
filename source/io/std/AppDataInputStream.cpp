/*
 * Reads a file of the application data folder through a FileInputStream, which is built only after
 * the folder has passed its ownership and permission check.
 */
#include "io/AppDataInputStream.h"

#include "io/FileInputStream.h"
#include "io/FolderRoots.h"
#include "io/PathName.h"
#include "source/io/posix/PrivateFile.h"
#include "source/io/std/AppDataStreams.h"

namespace io {

namespace detail {

std::string appdataFilePath(std::string const& name) {
  std::string relative = name;
  // Only one slash goes: "/a/b" gives "a/b", while "//a" still gives "/a".
  if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
  return PathName(appdataPath(), relative).toString();
}

}  // namespace detail

class AppDataInputStream::Impl : public lang::Object {
 public:
  explicit Impl(std::string const& name) : m_file(constructPath(name)) {}

  // Runs inside m_file's initialiser, so the folder is checked before the file is opened; a failed
  // check throws and nothing is opened. A missing folder passes the check, and the open then
  // throws.
  static std::string constructPath(std::string const& name) {
    detail::checkPrivateFolder(detail::appdataPath());
    return detail::appdataFilePath(name);
  }

  FileInputStream m_file;
};

AppDataInputStream::AppDataInputStream(std::string const& name) : m_impl(new Impl(name)) {}

AppDataInputStream::~AppDataInputStream() = default;

int AppDataInputStream::read(void* data, int size) { return m_impl->m_file.read(data, size); }

int AppDataInputStream::skip(int count) { return m_impl->m_file.skip(count); }

bool AppDataInputStream::seek(int offset, SeekMode mode) { return m_impl->m_file.seek(offset, mode); }

int AppDataInputStream::available() const { return m_impl->m_file.available(); }

std::string AppDataInputStream::toString() const { return m_impl->m_file.toString(); }

std::string AppDataInputStream::path() { return detail::appdataPath(); }

}  // namespace io
