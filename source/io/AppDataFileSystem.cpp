/*
 * Offers file operations on names relative to the app-data folder. The path operations turn a name
 * into a full path with resolve and hand it to BasicFileSystem, while the two stream factories
 * pass the bare name to the stream classes. No state is kept between calls.
 */
#include "io/AppDataFileSystem.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "io/BasicFileSystem.h"
#include "io/FolderRoots.h"
#include "io/PathName.h"

namespace io {

namespace {
// Looks up the root at each call. A name must pass through here once, so methods of this class are
// given relative names, not resolved ones.
std::string resolve(std::string const& name) { return PathName(detail::appdataPath(), name).toString(); }
}  // namespace

lang::Ptr<AppDataInputStream> AppDataFileSystem::createInputStream(std::string const& name) {
  return new AppDataInputStream(name);
}

lang::Ptr<AppDataOutputStream> AppDataFileSystem::createOutputStream(std::string const& name, bool createParents) {
  if (createParents) {
    // The parent stays relative because isDirectory and createDirectory resolve it themselves. For
    // "a/b.txt" the folder "a" is made if it is missing; an empty parent needs no step.
    std::string const parent = PathName(name).parent().toString();
    if (!parent.empty() && !isDirectory(parent)) createDirectory(parent, true);
  }
  return new AppDataOutputStream(name);
}

lang::Ptr<MemoryMappedFile> AppDataFileSystem::openMemoryMappedFile(std::string const& name) {
  return BasicFileSystem::openMemoryMappedFile(resolve(name));
}

bool AppDataFileSystem::exists(std::string const& name) { return BasicFileSystem::exists(resolve(name)); }

bool AppDataFileSystem::isFile(std::string const& name) { return BasicFileSystem::isFile(resolve(name)); }

bool AppDataFileSystem::isDirectory(std::string const& name) { return BasicFileSystem::isDirectory(resolve(name)); }

bool AppDataFileSystem::isTooLargeToRead(std::string const& name) {
  std::error_code error;
  std::uintmax_t const size = std::filesystem::file_size(resolve(name), error);
  // A size equal to the largest int still passes, and one byte more is too large. With a 32-bit
  // int the limit is 2147483647 bytes. A file whose size cannot be read also gives false, so false
  // does not prove that the file exists.
  return !error && size > static_cast<std::uintmax_t>(std::numeric_limits<int>::max());
}

void AppDataFileSystem::createDirectory(std::string const& name, bool recursive) {
  BasicFileSystem::createDirectory(resolve(name), recursive);
}

void AppDataFileSystem::touch(std::string const& name) { BasicFileSystem::touch(resolve(name)); }

void AppDataFileSystem::remove(std::string const& name) { BasicFileSystem::remove(resolve(name)); }

void AppDataFileSystem::copy(std::string const& from, std::string const& to, bool createParents) {
  BasicFileSystem::copy(resolve(from), resolve(to), createParents);
}

// The last argument is handed on as it came.
void AppDataFileSystem::move(std::string const& from, std::string const& to, bool unused) {
  BasicFileSystem::move(resolve(from), resolve(to), unused);
}

void AppDataFileSystem::rename(std::string const& from, std::string const& to) {
  BasicFileSystem::rename(resolve(from), resolve(to));
}

uint64_t AppDataFileSystem::getSpaceAvailable(std::string const& name) {
  return BasicFileSystem::getSpaceAvailable(resolve(name));
}

void AppDataFileSystem::setExcludeFromBackupFlag(std::string const& name, bool exclude) {
  BasicFileSystem::setExcludeFromBackupFlag(resolve(name), exclude);
}

bool AppDataFileSystem::getExcludeFromBackupFlag(std::string const& name) {
  return BasicFileSystem::getExcludeFromBackupFlag(resolve(name));
}

std::vector<DirEntry> AppDataFileSystem::enumerate(std::string const& folder, std::string const& pattern, int flags,
                                                   bool recursive) {
  // The folder alone is resolved; resolving the pattern too would put the root path in front of
  // it.
  return BasicFileSystem::enumerate(resolve(folder), pattern, flags, recursive);
}

}  // namespace io
