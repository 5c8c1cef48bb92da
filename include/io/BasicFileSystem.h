#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/DirEntry.h"
#include "io/FileInputStream.h"
#include "io/FileOutputStream.h"
#include "io/MemoryMappedFile.h"
#include "lang/Ptr.h"

namespace io {

// File operations on full paths. Every failure throws io::IOException naming the
// path and, for a failed system call, errno and its text. Folders are created
// 0700 and new files 0600: what the library keeps is private to the user.
class BasicFileSystem {
 public:
  // Bits of enumerate's `flags`.
  enum { LIST_FILES = 1, LIST_DIRECTORIES = 2 };

  static lang::Ptr<FileInputStream> createInputStream(std::string const& path);
  // With `createParents`, missing folders above `path` are created first.
  static lang::Ptr<FileOutputStream> createOutputStream(std::string const& path, bool createParents);
  static lang::Ptr<MemoryMappedFile> openMemoryMappedFile(std::string const& path);

  // False for a missing path (and a dangling link).
  static bool exists(std::string const& path);
  static bool isFile(std::string const& path);
  static bool isDirectory(std::string const& path);
  static int64_t getSize(std::string const& path);
  // 0 for an existing path: the platform keeps no creation time.
  static int64_t getCreationTime(std::string const& path);
  static int64_t getLastAccessTime(std::string const& path);
  static int64_t getLastModifiedTime(std::string const& path);
  // Tells one content of the file at `path` from another: the text changes when
  // the file is replaced or written (its identity, size and modification time
  // to the nanosecond). Empty for a missing path; never throws.
  static std::string getVersion(std::string const& path);

  // Sets the times to now, creating an empty file when there is none.
  static void touch(std::string const& path);
  // Sets the times of an existing file to now in one call that never creates
  // it: false (errno kept) when it failed; a missing file is no failure.
  static bool touchExisting(std::string const& path);
  // A file, or a folder with its (non-hidden) contents; with `createParents` the
  // missing folders above each destination file are created.
  static void copy(std::string const& from, std::string const& to, bool createParents);
  // Renames, replacing a folder that stands at `to`; the flag has no effect.
  static void move(std::string const& from, std::string const& to, bool unused);
  static void rename(std::string const& from, std::string const& to);
  // A file, or a folder with everything in it.
  static void remove(std::string const& path);
  // An existing entry of that name is not an error.
  static void createDirectory(std::string const& path, bool recursive);
  // Bytes available to the process on the file system of the folder `path`.
  static uint64_t getSpaceAvailable(std::string const& path);
  static void setPermissions(std::string const& path, int mode);
  // No backup attribute on this platform: does nothing / answers false.
  static void setExcludeFromBackupFlag(std::string const& path, bool exclude);
  static bool getExcludeFromBackupFlag(std::string const& path);

  // The entries of `folder` that match `pattern` ('/'-separated parts with '*'
  // wildcards; an empty pattern lists the folder), below every sub-folder too when
  // `recursive`. `flags`: LIST_FILES, LIST_DIRECTORIES or both. Names are relative
  // to `folder`.
  static std::vector<DirEntry> enumerate(std::string const& folder, std::string const& pattern, int flags,
                                         bool recursive);
};

}  // namespace io
