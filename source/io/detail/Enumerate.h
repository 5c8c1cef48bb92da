#pragma once

#include <string>
#include <vector>

#include "io/DirEntry.h"

namespace io {
namespace detail {

// The listing step: appends the entries of `root`/`subFolder` that match the one
// name pattern `pattern`, named relative to `root`.
typedef void (*Listing)(std::string const& root, std::string const& subFolder, std::string const& pattern,
                        int flags, std::vector<DirEntry>& out);

typedef std::vector<std::string> FolderList;

// The whole walk: the parts of `pattern` before the last select sub-folders
// (below every sub-folder of `root` too when `recursive`), the last part is listed
// in each of them.
void enumerate(Listing listing, std::string const& root, std::string const& pattern, int flags, bool recursive,
               std::vector<DirEntry>& out);

// The '/'-separated parts: empty pieces are dropped except the last one.
std::vector<std::string> getParts(std::string const& text);

// Applies one path part to the element at `position`: a plain name is appended to
// it, a part with '*' replaces it by the matching sub-folders. Returns the
// position of the element after the ones it produced.
FolderList::iterator expandPathComponent(Listing listing, std::string const& root, FolderList& list,
                                         FolderList::iterator position, std::string const& part);

// Appends every folder below `subFolder`, depth first.
void findRecursiveSubdirs(Listing listing, std::string const& root, std::string const& subFolder, FolderList& list);

// Applies every part of `pattern`, the last one included, to every element.
void expandPath(FolderList& list, Listing listing, std::string const& root, std::string const& pattern);

}  // namespace detail
}  // namespace io
