/*
 * Offers file operations on names relative to the file-cache folder, and temporaries that stay
 * held while their object lives. Names are resolved to full paths and handed to BasicFileSystem or
 * the detail helpers. Opening an output stream, mapping a file, creating a directory and building
 * a Temporary first make sure that the cache root exists; touch, copy, move and rename do not.
 * Files made through createOutputStream or Temporary are flagged as excluded from backup.
 */
#include "io/CacheFileSystem.h"

#include <cerrno>
#include <cstring>

#include "io/BasicFileSystem.h"
#include "io/FolderRoots.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "source/io/posix/PrivateFile.h"

namespace io {

namespace {
std::string resolve(std::string const& name) { return PathName(detail::fileCachePath(), name).toString(); }
}  // namespace

void CacheFileSystem::createCacheDirectory() {
  std::string const& root = detail::fileCachePath();
  // Checked at each call, so a root deleted while the program runs is made again.
  if (!BasicFileSystem::exists(root)) BasicFileSystem::createDirectory(root, true);
}

lang::Ptr<FileInputStream> CacheFileSystem::createInputStream(std::string const& name) {
  return new FileInputStream(resolve(name));
}

lang::Ptr<FileOutputStream> CacheFileSystem::createOutputStream(std::string const& name, bool createParents) {
  createCacheDirectory();
  std::string const path = resolve(name);
  if (createParents) {
    std::string const parent = PathName(path).parent().toString();
    // The path is already full here, so BasicFileSystem is called directly; this class's own
    // isDirectory and createDirectory would resolve it a second time.
    if (!parent.empty() && !BasicFileSystem::isDirectory(parent)) BasicFileSystem::createDirectory(parent, true);
  }
  lang::Ptr<FileOutputStream> stream = new FileOutputStream(path);
  // Comes after the stream is opened, so that the flag has a file to land on.
  BasicFileSystem::setExcludeFromBackupFlag(path, true);
  return stream;
}

lang::Ptr<MemoryMappedFile> CacheFileSystem::openMemoryMappedFile(std::string const& name) {
  // Makes the root but not the parent folders inside name.
  createCacheDirectory();
  return BasicFileSystem::openMemoryMappedFile(resolve(name));
}

bool CacheFileSystem::exists(std::string const& name) { return BasicFileSystem::exists(resolve(name)); }

bool CacheFileSystem::isFile(std::string const& name) { return BasicFileSystem::isFile(resolve(name)); }

bool CacheFileSystem::isDirectory(std::string const& name) { return BasicFileSystem::isDirectory(resolve(name)); }

void CacheFileSystem::createDirectory(std::string const& name, bool recursive) {
  createCacheDirectory();
  BasicFileSystem::createDirectory(resolve(name), recursive);
}

void CacheFileSystem::touch(std::string const& name) { BasicFileSystem::touch(resolve(name)); }

void CacheFileSystem::remove(std::string const& name) { BasicFileSystem::remove(resolve(name)); }

void CacheFileSystem::copy(std::string const& from, std::string const& to, bool createParents) {
  BasicFileSystem::copy(resolve(from), resolve(to), createParents);
}

void CacheFileSystem::move(std::string const& from, std::string const& to, bool unused) {
  BasicFileSystem::move(resolve(from), resolve(to), unused);
}

void CacheFileSystem::rename(std::string const& from, std::string const& to) {
  BasicFileSystem::rename(resolve(from), resolve(to));
}

uint64_t CacheFileSystem::getSpaceAvailable(std::string const& name) {
  return BasicFileSystem::getSpaceAvailable(resolve(name));
}

int64_t CacheFileSystem::getSize(std::string const& name) { return BasicFileSystem::getSize(resolve(name)); }

int64_t CacheFileSystem::getCreationTime(std::string const& name) {
  return BasicFileSystem::getCreationTime(resolve(name));
}

int64_t CacheFileSystem::getLastAccessTime(std::string const& name) {
  return BasicFileSystem::getLastAccessTime(resolve(name));
}

int64_t CacheFileSystem::getLastModifiedTime(std::string const& name) {
  return BasicFileSystem::getLastModifiedTime(resolve(name));
}

void CacheFileSystem::setExcludeFromBackupFlag(std::string const& name, bool exclude) {
  BasicFileSystem::setExcludeFromBackupFlag(resolve(name), exclude);
}

bool CacheFileSystem::getExcludeFromBackupFlag(std::string const& name) {
  return BasicFileSystem::getExcludeFromBackupFlag(resolve(name));
}

std::vector<DirEntry> CacheFileSystem::enumerate(std::string const& folder, std::string const& pattern, int flags,
                                                 bool recursive) {
  return BasicFileSystem::enumerate(resolve(folder), pattern, flags, recursive);
}

// Reserves a temporary beside the file called name and keeps the hold on it in m_hold. On failure
// it throws, so a finished object has a valid hold.
CacheFileSystem::Temporary::Temporary(std::string const& name) : m_hold(-1) {
  createCacheDirectory();
  std::string const path = resolve(name);
  // The helper rewrites this copy to the path it picked, while path stays unchanged to measure the
  // added suffix by.
  std::string temporary = path;
  m_hold = detail::createHeldTemporary(temporary);
  if (m_hold < 0) {
    // Saved first, because the calls that build the message may change errno.
    int const error = errno;
    throw IOException(
        lang::Format("Failed to create a temporary of {0}, with errno {1} ({2})", path, error, std::strerror(error)));
  }
  // Moves the suffix onto the relative name. If path has 20 characters and the temporary 27, the
  // last 7 are added to name, and m_name can later go through resolve like any other name.
  m_name = name + temporary.substr(path.size());
  BasicFileSystem::setExcludeFromBackupFlag(temporary, true);
}

CacheFileSystem::Temporary::~Temporary() { detail::unlock(m_hold); }

// Opens the temporary by its path, not through m_hold, so each call gives a new stream on the same
// file.
lang::Ptr<FileOutputStream> CacheFileSystem::Temporary::createOutputStream() const {
  return new FileOutputStream(resolve(m_name));
}

int CacheFileSystem::removeTemporaries(std::string const& name) { return detail::removeTemporaries(resolve(name)); }

// Tests the name as given, whereas removeTemporary needs the resolved path.
bool CacheFileSystem::isTemporary(std::string const& name) { return detail::isTemporaryName(name); }

bool CacheFileSystem::removeTemporary(std::string const& name) { return detail::removeTemporary(resolve(name)); }

}  // namespace io
