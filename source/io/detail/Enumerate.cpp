/*
 * Expands a path pattern with '*' in its parts into a list of folders, then lists the last part in
 * each of them. The file system is reached only through the Listing callback, whose entry names
 * are relative to the root and so can be passed back as sub-folders.
 */
#include "source/io/detail/Enumerate.h"

#include "io/IOException.h"
#include "io/PathName.h"

namespace io {
namespace detail {

std::vector<std::string> getParts(std::string const& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t const slash = text.find('/', start);
    if (slash == std::string::npos) {
      // The rest is pushed even when empty, so the result has at least one element: "a//b/" gives
      // "a", "b" and "".
      parts.push_back(text.substr(start));
      return parts;
    }
    if (slash > start) parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

FolderList::iterator expandPathComponent(Listing listing, std::string const& root, FolderList& list,
                                         FolderList::iterator position, std::string const& part) {
  if (part.find('*') == std::string::npos) {
    *position = PathName(*position, part).toString();
    return position + 1;
  }
  std::vector<DirEntry> found;
  listing(root, *position, part, 2, found);
  // Erasing and inserting invalidate iterators, so the place is kept as an index. Without matches
  // the element just disappears; otherwise the returned position skips the new names, which must
  // not meet the same part again.
  FolderList::difference_type index = position - list.begin();
  list.erase(position);
  for (DirEntry const& entry : found) list.insert(list.begin() + index++, entry.name);
  return list.begin() + index;
}

void findRecursiveSubdirs(Listing listing, std::string const& root, std::string const& subFolder, FolderList& list) {
  std::vector<DirEntry> found;
  listing(root, subFolder, std::string(), 2, found);
  for (DirEntry const& entry : found) {
    list.push_back(entry.name);
    findRecursiveSubdirs(listing, root, entry.name, list);
  }
}

void expandPath(FolderList& list, Listing listing, std::string const& root, std::string const& pattern) {
  for (std::string const& part : getParts(pattern)) {
    for (FolderList::iterator it = list.begin(); it != list.end();) {
      it = expandPathComponent(listing, root, list, it, part);
    }
  }
}

void enumerate(Listing listing, std::string const& root, std::string const& pattern, int flags, bool recursive,
               std::vector<DirEntry>& out) {
  if (root.find('*') != std::string::npos) {
    throw IOException(lang::Format("base directory must not contain asterisks"));
  }
  std::vector<std::string> parts = getParts(pattern);
  // Copied, since pop_back destroys the element.
  std::string const namePattern = parts.back();
  parts.pop_back();

  // The one empty name stands for the root itself. Sub-folders are added before the parts are
  // applied, so the pattern is tried below each of them.
  FolderList list(1);
  if (recursive) findRecursiveSubdirs(listing, root, std::string(), list);
  for (std::string const& part : parts) {
    for (FolderList::iterator it = list.begin(); it != list.end();) {
      it = expandPathComponent(listing, root, list, it, part);
    }
  }
  for (std::string const& subFolder : list) listing(root, subFolder, namePattern, flags, out);
}

}  // namespace detail
}  // namespace io
