#pragma once

#include <cstddef>
#include <string>

namespace io {

// A path value: joins two pieces of path text, normalises the result ('\' becomes
// '/', "." and ".." segments are resolved) and splits it into drive, folder, base
// name and suffix. Everything lives in one 1024-byte buffer inside the object; a
// path that does not fit throws io::IOException. Never allocates.
class PathName {
 public:
  // The empty path.
  PathName();
  PathName(char const* path);         // NOLINT(google-explicit-constructor)
  PathName(std::string const& path);  // NOLINT(google-explicit-constructor)
  // `base` joined with `rel`: one '/' between them; a leading separator of `rel`
  // is dropped when `base` is not empty.
  PathName(char const* base, char const* rel);
  PathName(std::string const& base, std::string const& rel);
  PathName(PathName const& base, PathName const& rel);
  PathName(PathName const& other);
  PathName& operator=(PathName const& other);

  // The path without its last component ("a/b/c" and "a/b/c/" give "a/b"; "name"
  // and "/name" give the empty path).
  PathName parent() const;
  // Base name plus suffix.
  std::string filename() const;
  // File name without its last suffix.
  std::string basename() const;
  // The last '.' of the file name and what follows it, or "".
  std::string suffix() const;
  std::string toString() const;

  // Up to and including the first ':' (drive letter upper-cased), or "".
  char const* drive() const { return m_drv; }
  // After the drive, up to and including the last '/', or "".
  char const* directory() const { return m_dir; }

  static int const BUFFER_SIZE = 1024;

 private:
  void parse(char const* path, char const* rel);
  char* allocate(size_t chars);
  void copyFrom(PathName const& other);

  char* m_path;
  char* m_drv;
  char* m_dir;
  char* m_basename;
  char* m_suffix;
  int m_alloc;
  char m_buf[BUFFER_SIZE];
};

}  // namespace io
