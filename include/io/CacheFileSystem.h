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

// io::BasicFileSystem with every name resolved against the download cache folder
// ("Tarvix-Cache" in the application data folder). Operations that create
// something create the cache folder first.
class CacheFileSystem {
 public:
  static lang::Ptr<FileInputStream> createInputStream(std::string const& name);
  // With `createParents`, the missing folders above `name` are created first.
  static lang::Ptr<FileOutputStream> createOutputStream(std::string const& name, bool createParents);
  static lang::Ptr<MemoryMappedFile> openMemoryMappedFile(std::string const& name);

  static bool exists(std::string const& name);
  static bool isFile(std::string const& name);
  static bool isDirectory(std::string const& name);
  static void createDirectory(std::string const& name, bool recursive);
  static void touch(std::string const& name);
  static void remove(std::string const& name);
  static void copy(std::string const& from, std::string const& to, bool createParents);
  static void move(std::string const& from, std::string const& to, bool unused);
  static void rename(std::string const& from, std::string const& to);
  static uint64_t getSpaceAvailable(std::string const& name);
  static int64_t getSize(std::string const& name);
  static int64_t getCreationTime(std::string const& name);
  static int64_t getLastAccessTime(std::string const& name);
  static int64_t getLastModifiedTime(std::string const& name);
  static void setExcludeFromBackupFlag(std::string const& name, bool exclude);
  static bool getExcludeFromBackupFlag(std::string const& name);
  static std::vector<DirEntry> enumerate(std::string const& folder, std::string const& pattern, int flags,
                                         bool recursive);
  // Creates the cache folder, and the folders above it, when missing.
  static void createCacheDirectory();

  // A new temporary file beside `name` (the name, ".tmp-" and six random
  // characters; created exclusively, private to the user, excluded from backup)
  // that belongs to this object: it stays locked against removeTemporaries from
  // its creation until the object goes, past the close of its stream, so its
  // writer can rename or remove it. The destructor leaves the file in place.
  class Temporary {
   public:
    // Throws IOException when the file cannot be created.
    explicit Temporary(std::string const& name);
    ~Temporary();
    Temporary(Temporary const&) = delete;
    Temporary& operator=(Temporary const&) = delete;

    // Relative to the cache root.
    std::string const& name() const { return m_name; }
    // Opens the file for writing, cut to zero length.
    lang::Ptr<FileOutputStream> createOutputStream() const;

   private:
    std::string m_name;
    int m_hold;  // holds the file's lock
  };

  // Deletes the temporaries of `name` that no Temporary (in any process) holds:
  // their writer was killed before it renamed or removed them. How many.
  static int removeTemporaries(std::string const& name);
  // Whether `name` (its last part) is named as a Temporary is: a file's name,
  // ".tmp-" and six characters.
  static bool isTemporary(std::string const& name);
  // Deletes `name` when it is a temporary that no Temporary holds, as
  // removeTemporaries does for each of its file's; whether it did. For a pass
  // over a folder's names, which would meet each file's temporaries again.
  static bool removeTemporary(std::string const& name);
};

}  // namespace io
