/*
 * Iterates over the files and folders that match a wildcard path, on top of glob. The constructor
 * splits the pattern into folder and name, stacks the folders to search and loads the first match.
 * Advancing past the end of a result globs all stacked folders into one combined list, which is
 * then walked with a fresh stat for each match. The data is meaningful only while more() is true.
 */
#include "io/FindFile.h"

#include <cerrno>
#include <cstring>
#include <glob.h>
#include <sys/stat.h>
#include <vector>

#include "io/IOException.h"
#include "lang/Log.h"

namespace io {

namespace {
char const* const TAG = "FindFile";
}

// Logs an unreadable folder and lets the search go on.
static int error_func(char const* path, int error) {
  LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "error_func(%d): %s", error, path);
  return 0;
}

class FindFile::Impl : public lang::Object {
 public:
  Impl(std::string const& pattern, int flags) : m_flags(flags), m_index(0), m_globFlags(GLOB_MARK), m_globHeld(false) {
    // count() and freeGlob() depend on a cleared structure and m_globHeld, so both are set before
    // any call that can throw.
    std::memset(&m_glob, 0, sizeof m_glob);
    PathName const name(pattern);
    m_pattern = name.filename();
    m_folder = name.parent().toString();
    // The parent of "/x" is the empty path; the search must stay at the root.
    if (m_folder.empty() && !pattern.empty() && pattern[0] == '/') m_folder = "/";
    try {
      if (m_flags & FLAG_RECURSIVE) {
        listSubDirs(m_folder);
        // GLOB_MARK ends folder matches with '/'. It stays on for a plain search, where a folder's
        // name therefore has an empty filename(), and is off for the final globs of a recursive
        // one.
        m_globFlags = 0;
      }
      // Pushed last and popped first, so the base folder's matches come before those of its
      // sub-folders.
      m_folders.push_back(m_folder);
      next();
    } catch (...) {
      // The destructor does not run for a constructor that throws.
      freeGlob();
      throw;
    }
  }

  ~Impl() override { freeGlob(); }

  // A next() that returned has emptied m_folders, so then the match count decides.
  bool more() const { return (count() > 0 && m_index < count()) || !m_folders.empty(); }

  Data const& data() const { return m_data; }

  void next() {
    if (count() > 0 && m_index + 1 < count()) {
      ++m_index;
    } else {
      if (count() > 0) freeGlob();
      m_index = 0;
      while (!m_folders.empty()) {
        std::string const folder = m_folders.back();
        m_folders.pop_back();
        // GLOB_APPEND needs an earlier result to extend. While nothing has matched, each folder
        // starts a new one.
        int const flags = m_globFlags | (count() > 0 ? GLOB_APPEND : 0);
        runGlob(PathName(folder, m_pattern).toString(), flags);
      }
    }
    // A match deleted since the glob is passed over.
    while (m_index < count() && !updateData()) ++m_index;
    // Freeing brings count() to 0, which makes more() false.
    if (m_index >= count() && count() > 0) freeGlob();
  }

 private:
  size_t count() const { return m_globHeld ? m_glob.gl_pathc : 0; }

  void freeGlob() {
    if (m_globHeld) globfree(&m_glob);
    std::memset(&m_glob, 0, sizeof m_glob);
    m_globHeld = false;
  }

  // Globs `pattern` into m_glob, appending when `flags` has GLOB_APPEND.
  void runGlob(std::string const& pattern, int flags) {
    if (!(flags & GLOB_APPEND)) freeGlob();
    int const result = glob(pattern.c_str(), flags & ~GLOB_MAGCHAR, error_func, &m_glob);
    // Set even on failure, as glob may leave partial results that need globfree.
    m_globHeld = true;
    // No match is an empty result, not an error.
    if (result != 0 && result != GLOB_NOMATCH) {
      int const error = errno;
      throw IOException(
          lang::Format("Error globbing '{0}' with error {1} (errno:{2})", pattern, result, std::strerror(error)));
    }
  }

  // Pushes every folder below `folder`, breadth first, onto the search stack.
  void listSubDirs(std::string const& folder) {
    runGlob(PathName(folder, "*").toString(), m_globFlags);
    std::vector<std::string> found;
    for (size_t i = 0; i < count(); ++i) {
      struct stat info;
      if (::stat(m_glob.gl_pathv[i], &info) != 0) {
        int const error = errno;
        LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "stat(\"%s\") failed with %s", m_glob.gl_pathv[i],
                 std::strerror(error));
        // A match that cannot be read, such as a dangling link, is left out and the others are
        // still examined.
        continue;
      }
      if (S_ISDIR(info.st_mode)) found.push_back(m_glob.gl_pathv[i]);
    }
    // m_glob is shared with the recursive calls below, so the paths were copied to `found` first.
    freeGlob();
    m_folders.insert(m_folders.end(), found.begin(), found.end());
    for (std::string const& sub : found) listSubDirs(sub);
  }

  // Reads the current match; false when it can no longer be found.
  bool updateData() {
    char const* match = m_glob.gl_pathv[m_index];
    struct stat info;
    // stat follows links, so type, size and time are those of the target.
    if (::stat(match, &info) != 0) return false;
    m_data.attributes = 0;
    if (info.st_mode & S_IWOTH) m_data.attributes |= ATTRIBUTE_OTHERS_WRITABLE;
    if (S_ISDIR(info.st_mode)) {
      m_data.attributes |= ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(info.st_mode)) {
      m_data.attributes |= ATTRIBUTE_FILE;
    }
    m_data.lastWriteTime = static_cast<int64_t>(info.st_mtime);
    m_data.size = static_cast<int64_t>(info.st_size);
    m_data.name = PathName(match);
    return true;
  }

  std::string m_pattern;
  std::string m_folder;
  int m_flags;
  std::vector<std::string> m_folders;
  Data m_data;
  size_t m_index;
  glob_t m_glob;
  int m_globFlags;
  bool m_globHeld;
};

FindFile::FindFile(std::string const& pattern, int flags) : m_impl(new Impl(pattern, flags)) {}

FindFile::~FindFile() = default;

bool FindFile::more() const { return m_impl->more(); }

FindFile::Data const& FindFile::data() const { return m_impl->data(); }

void FindFile::next() { m_impl->next(); }

// True for any match, a folder included.
bool FindFile::isFileExist(std::string const& pattern, int flags) { return FindFile(pattern, flags).more(); }

}  // namespace io
