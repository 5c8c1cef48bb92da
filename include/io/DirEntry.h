#pragma once

#include <string>

namespace io {

// One entry found by enumerate.
struct DirEntry {
  enum Type { TYPE_FILE = 1, TYPE_DIRECTORY = 2 };

  DirEntry() : type(0) {}
  DirEntry(std::string const& entryName, unsigned entryType) : name(entryName), type(entryType) {}

  // Relative to the folder given to enumerate, sub-folders joined with '/'
  // ("sub/file.dat"); never a trailing '/'.
  std::string name;
  // TYPE_FILE for anything that is not a folder, TYPE_DIRECTORY for a folder.
  unsigned type;
};

}  // namespace io
