// The listing step of io::BasicFileSystem::enumerate.
#include "source/io/posix/Listing.h"

#include <sys/stat.h>

#include <string>

#include "io/FindFile.h"
#include "io/PathName.h"

namespace io {
namespace detail {

namespace {

bool directoryExists(std::string const& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool fileExists(std::string const& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The text after the last '/' once one trailing '/' is removed.
std::string lastComponent(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  size_t const slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// glob also reads '[' and '?' as wildcards, and '*' in a name found on the way;
// here only the pattern's '*' is one. Each such character becomes a bracket
// expression that matches just itself.
std::string globLiteral(std::string const& text, bool keepStars) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '[' || c == '?' || (c == '*' && !keepStars)) {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void enumerateImpl(std::string const& root, std::string const& subFolder, std::string const& pattern, int flags,
                   std::vector<DirEntry>& out) {
  bool const wildcard = pattern.find('*') != std::string::npos;
  std::string const folderPath = PathName(root, subFolder).toString();
  std::string const namePath = PathName(pattern).toString();
  std::string const search = PathName(folderPath, namePath).toString();
  std::string glob = PathName(globLiteral(folderPath, false), globLiteral(namePath, true)).toString();
  if (!wildcard) {
    bool const folder = directoryExists(search);
    if (!folder && !fileExists(search)) return;
    if (folder) glob += "/*";
  }
  int const findFlags = (flags & 3) == 1 ? 2 : (flags & 3) == 2 ? 4 : 0;
  for (FindFile find(glob, findFlags); find.more(); find.next()) {
    FindFile::Data const& match = find.data();
    if (match.attributes & FindFile::ATTRIBUTE_DIRECTORY) {
      if (flags & 2) {
        out.push_back(DirEntry(PathName(subFolder, lastComponent(match.name.toString())).toString(),
                               DirEntry::TYPE_DIRECTORY));
      }
    } else if (flags & 1) {
      out.push_back(DirEntry(PathName(subFolder, match.name.filename()).toString(), DirEntry::TYPE_FILE));
    }
  }
}

}  // namespace detail
}  // namespace io
