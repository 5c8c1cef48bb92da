#pragma once

#include <string>
#include <vector>

#include "io/DirEntry.h"

namespace io {
namespace detail {

// The listing step of io::BasicFileSystem::enumerate: the entries of
// `root`/`subFolder` that match the name pattern (all of them for an empty one),
// named relative to `root`. Hidden names are not matched by '*'.
void enumerateImpl(std::string const& root, std::string const& subFolder, std::string const& pattern, int flags,
                   std::vector<DirEntry>& out);

}  // namespace detail
}  // namespace io
