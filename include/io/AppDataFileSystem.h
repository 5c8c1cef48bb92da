#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/DirEntry.h"
#include "io/MemoryMappedFile.h"
#include "lang/Ptr.h"

namespace io {

// io::BasicFileSystem with every name resolved against the application data
// folder.
class AppDataFileSystem {
 public:
  static lang::Ptr<AppDataInputStream> createInputStream(std::string const& name);
  // With `createParents`, the missing folders above `name` are created first.
  static lang::Ptr<AppDataOutputStream> createOutputStream(std::string const& name, bool createParents);
  static lang::Ptr<MemoryMappedFile> openMemoryMappedFile(std::string const& name);

  static bool exists(std::string const& name);
  static bool isFile(std::string const& name);
  static bool isDirectory(std::string const& name);
  // A regular file larger than a read can hold (the int range): no file the
  // library writes comes near that size, so such a file is damaged.
  static bool isTooLargeToRead(std::string const& name);
  static void createDirectory(std::string const& name, bool recursive);
  static void touch(std::string const& name);
  static void remove(std::string const& name);
  static void copy(std::string const& from, std::string const& to, bool createParents);
  static void move(std::string const& from, std::string const& to, bool unused);
  static void rename(std::string const& from, std::string const& to);
  static uint64_t getSpaceAvailable(std::string const& name);
  static void setExcludeFromBackupFlag(std::string const& name, bool exclude);
  static bool getExcludeFromBackupFlag(std::string const& name);
  static std::vector<DirEntry> enumerate(std::string const& folder, std::string const& pattern, int flags,
                                         bool recursive);
};

}  // namespace io
