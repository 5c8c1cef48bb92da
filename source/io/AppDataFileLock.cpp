/*
 * Locks an app-data file by name through a neighbouring file with .lock added to its name. The
 * public constructor waits up to the build's limit, whereas tryLock and tryLockFor return null
 * when they get no handle. FileLockAttempt::within stores the reason for a failure instead of
 * throwing. The destructor releases the handle.
 */
#include "io/AppDataFileLock.h"

#include <cstdio>
#include <exception>

#include "io/FolderRoots.h"
#include "source/io/posix/PrivateFile.h"
#include "source/io/std/AppDataStreams.h"
#include "vnt/BuildSettings.h"

namespace io {

namespace {

// The folder check runs ahead of any locking call on the path. "save.dat" gives "save.dat.lock".
std::string lockPath(std::string const& name) {
  detail::checkPrivateFolder(detail::appdataPath());
  return detail::appdataFilePath(name) + ".lock";
}

}  // namespace

AppDataFileLock::AppDataFileLock(std::string const& name) : m_handle(-1), m_path(lockPath(name)) {
  m_handle = detail::lockExclusive(m_path, VNT_FILE_LOCK_WAIT_MS);
}

// Takes over a handle that is already locked; the destructor releases it, so the caller must not.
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

// The result is ignored, so a file already gone passes silently. The handle stays held until
// destruction.
void AppDataFileLock::removeFile() { std::remove(m_path.c_str()); }

FileLockAttempt FileLockAttempt::within(std::string const& name, long waitMilliseconds) {
  FileLockAttempt attempt;
  try {
    std::string const path = lockPath(name);
    attempt.m_lock.reset(new AppDataFileLock(detail::lockExclusive(path, waitMilliseconds), path));
  } catch (std::exception const& e) {
    attempt.m_reason = e.what();
  } catch (...) {
    // A game's log listener, called on the way, may throw anything.
    attempt.m_reason = "The file's lock failed";
  }
  return attempt;
}

// Leaves neither a lock nor an old reason behind.
void FileLockAttempt::release() {
  m_lock.reset();
  m_reason.clear();
}

}  // namespace io
