#include "io/AppDataFileLock.h"

#include <cstdio>

#include "io/FolderRoots.h"
#include "source/io/posix/PrivateFile.h"
#include "source/io/std/AppDataStreams.h"
#include "vnt/BuildSettings.h"

namespace io {

namespace {

std::string lockPath(std::string const& name) {
  detail::checkPrivateFolder(detail::appdataPath());
  return detail::appdataFilePath(name) + ".lock";
}

}  // namespace

AppDataFileLock::AppDataFileLock(std::string const& name) : m_handle(-1), m_path(lockPath(name)) {
  m_handle = detail::lockExclusive(m_path, VNT_FILE_LOCK_WAIT_MS);
}

AppDataFileLock::AppDataFileLock(int handle, std::string const& path) : m_handle(handle), m_path(path) {}

AppDataFileLock::~AppDataFileLock() { detail::unlock(m_handle); }

std::unique_ptr<AppDataFileLock> AppDataFileLock::tryLock(std::string const& name) {
  std::string const path = lockPath(name);
  int const handle = detail::tryLockExclusive(path);
  if (handle < 0) return nullptr;
  return std::unique_ptr<AppDataFileLock>(new AppDataFileLock(handle, path));
}

std::unique_ptr<AppDataFileLock> AppDataFileLock::tryLockFor(std::string const& name, long waitMilliseconds) {
  std::string const path = lockPath(name);
  int const handle = detail::lockWithin(path, waitMilliseconds);
  if (handle < 0) return nullptr;
  return std::unique_ptr<AppDataFileLock>(new AppDataFileLock(handle, path));
}

void AppDataFileLock::removeFile() { std::remove(m_path.c_str()); }

}  // namespace io
