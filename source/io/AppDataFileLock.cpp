#include "io/AppDataFileLock.h"

#include "io/FolderRoots.h"
#include "source/io/posix/PrivateFile.h"
#include "source/io/std/AppDataStreams.h"
#include "vnt/BuildSettings.h"

namespace io {

AppDataFileLock::AppDataFileLock(std::string const& name) : m_handle(-1) {
  detail::checkPrivateFolder(detail::appdataPath());
  m_handle = detail::lockExclusive(detail::appdataFilePath(name) + ".lock", VNT_FILE_LOCK_WAIT_MS);
}

AppDataFileLock::~AppDataFileLock() { detail::unlock(m_handle); }

}  // namespace io
