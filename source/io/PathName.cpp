/*
 * Splits path text into drive, folder, base name and suffix, kept as NUL-terminated pieces in one
 * fixed buffer inside the object. The constructors that take text go through parse, which joins
 * base and relative part, unifies the separators, resolves dot segments and then copies each piece
 * into its own stretch of the buffer. The piece pointers point into the object's own buffer, so
 * copying has to rebase them.
 */
#include "io/PathName.h"

#include <cstring>

#include "io/IOException.h"
#include "lang/Assert.h"

namespace io {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Removes [from, to) of the NUL-terminated text and zeroes the freed tail.
void cut(char* from, char* to) {
  // Both lengths are taken before the move overwrites the text. Cutting the first 5 characters of
  // "a/../b" gives rest 1 and removed 5: "b" and its NUL move to the front, and the 5 bytes behind
  // them are zeroed.
  size_t const rest = std::strlen(to);
  size_t const removed = static_cast<size_t>(to - from);
  std::memmove(from, to, rest + 1);
  std::memset(from + rest + 1, 0, removed);
}

// Resolves "." and ".." segments in place. Dots count only as a whole segment
// followed by '/': "a/b./c" and "a/..c" are plain names. A ".." at the very start
// ends the walk, so relative paths that climb out keep their leading "..".
void normalise(char* path) {
  size_t i = 0;
  // Stops at the last character, so a final "." or ".." without a '/' behind it stays.
  while (path[i] != '\0' && path[i + 1] != '\0') {
    char* c = path + i;
    bool const segmentStart = i == 0 || c[-1] == '/';
    if (segmentStart && c[0] == '.' && c[1] == '.' && c[2] == '/') {
      if (i == 0) return;
      // Back to the character after the second '/' before the cursor (c[-1] is
      // the first), or to the start of the text.
      size_t start = i - 1;
      while (start > 0 && path[start - 1] != '/') --start;
      // In "a/b/../c" the cursor is at 4 and start goes back to 2; cutting [2, 7) leaves "a/c",
      // and the walk resumes at 2.
      cut(path + start, c + 3);
      i = start;
    } else if (segmentStart && c[0] == '.' && c[1] == '/') {
      // The cursor stays, because the text that slid into place may be another dot segment, as in
      // "././a".
      cut(c, c + 2);
    } else {
      ++i;
    }
  }
}

}  // namespace

PathName::PathName() {
  m_alloc = 0;
  // Every piece starts as the same empty string, so the accessors have a valid text to read.
  m_path = m_drv = m_dir = m_basename = m_suffix = allocate(1);
}

PathName::PathName(char const* path) {
  LANG_ASSERT(path);
  parse(path, nullptr);
}

PathName::PathName(std::string const& path) { parse(path.c_str(), nullptr); }

PathName::PathName(char const* base, char const* rel) {
  LANG_ASSERT(base);
  parse(base, rel);
}

PathName::PathName(std::string const& base, std::string const& rel) { parse(base.c_str(), rel.c_str()); }

PathName::PathName(PathName const& base, PathName const& rel) { parse(base.m_path, rel.m_path); }

PathName::PathName(PathName const& other) { copyFrom(other); }

PathName& PathName::operator=(PathName const& other) {
  // Copying a buffer onto itself with memcpy is undefined, hence the self-check.
  if (this != &other) copyFrom(other);
  return *this;
}

// Only the used m_alloc bytes are copied; each pointer keeps its offset but is based on this
// object's buffer.
void PathName::copyFrom(PathName const& other) {
  m_alloc = other.m_alloc;
  std::memcpy(m_buf, other.m_buf, static_cast<size_t>(m_alloc));
  m_path = m_buf + (other.m_path - other.m_buf);
  m_drv = m_buf + (other.m_drv - other.m_buf);
  m_dir = m_buf + (other.m_dir - other.m_buf);
  m_basename = m_buf + (other.m_basename - other.m_buf);
  m_suffix = m_buf + (other.m_suffix - other.m_buf);
}

char* PathName::allocate(size_t chars) {
  // The pieces share the buffer with the whole path, so the limit on a path is well below
  // BUFFER_SIZE: "a/b.c" takes 1 + 7 + 3 + 2 + 3 = 16 bytes.
  if (chars > static_cast<size_t>(BUFFER_SIZE - m_alloc)) {
    throw IOException(lang::Format("Path name buffer overflow, {0} bytes. Initial path name was \"{1}\".",
                                   static_cast<double>(m_alloc) + static_cast<double>(chars), m_path));
  }
  char* p = m_buf + m_alloc;
  // The zeroes also terminate the pieces: parse copies them without their NUL.
  std::memset(p, 0, chars);
  m_alloc += static_cast<int>(chars);
  return p;
}

void PathName::parse(char const* path, char const* rel) {
  // One leading separator of rel is dropped unless the base is empty: "a" with "/b" gives "a/b",
  // while "" with "/b" stays "/b".
  if (*path != '\0' && rel && isSeparator(*rel)) ++rel;

  m_alloc = 0;
  // Must come before the larger allocations: allocate prints m_path when it overflows.
  m_path = m_drv = m_dir = m_basename = m_suffix = allocate(1);

  size_t const pathLength = std::strlen(path);
  size_t const relLength = rel ? std::strlen(rel) : 0;
  // The 2 extra characters are for a joining '/' and the NUL.
  char* joined = allocate(pathLength + relLength + 2);
  std::memcpy(joined, path, pathLength);
  if (rel) {
    char* end = joined + pathLength;
    if (pathLength > 0 && !isSeparator(path[pathLength - 1])) *end++ = '/';
    std::memcpy(end, rel, relLength);
  }
  m_path = joined;

  for (char* c = m_path; *c; ++c) {
    if (*c == '\\') *c = '/';
  }
  normalise(m_path);

  char const* rest = m_path;
  // "c:/x/y.txt" becomes drive "C:", folder "/x/", base name "y" and suffix ".txt"; the first
  // letter is raised in the whole path too.
  if (char const* colon = std::strchr(rest, ':')) {
    int const length = static_cast<int>(colon - rest) + 1;
    m_drv = allocate(static_cast<size_t>(length) + 1);
    std::memcpy(m_drv, rest, static_cast<size_t>(length));
    if (m_path[0] >= 'a' && m_path[0] <= 'z') {
      m_path[0] = static_cast<char>(m_path[0] - 'a' + 'A');
      m_drv[0] = m_path[0];
    }
    rest = colon + 1;
  }
  if (char const* slash = std::strrchr(rest, '/')) {
    int const length = static_cast<int>(slash - rest) + 1;
    m_dir = allocate(static_cast<size_t>(length) + 1);
    std::memcpy(m_dir, rest, static_cast<size_t>(length));
    rest = slash + 1;
  }
  // The last dot decides: "a.tar.gz" gives "a.tar" and ".gz", ".profile" an empty base name and
  // the suffix ".profile".
  if (char const* dot = std::strrchr(rest, '.')) {
    int const baseLength = static_cast<int>(dot - rest);
    int const suffixLength = static_cast<int>(std::strlen(dot));
    m_basename = allocate(static_cast<size_t>(baseLength) + 1);
    std::memcpy(m_basename, rest, static_cast<size_t>(baseLength));
    m_suffix = allocate(static_cast<size_t>(suffixLength) + 1);
    std::memcpy(m_suffix, dot, static_cast<size_t>(suffixLength));
  } else if (*rest != '\0') {
    int const length = static_cast<int>(std::strlen(rest));
    m_basename = allocate(static_cast<size_t>(length) + 1);
    std::memcpy(m_basename, rest, static_cast<size_t>(length));
  }
}

// One trailing '/' is ignored: "a/b/" gives "a". Both "x" and "/x" give the empty path.
PathName PathName::parent() const {
  char text[BUFFER_SIZE];
  size_t length = std::strlen(m_path);
  std::memcpy(text, m_path, length + 1);
  if (length > 0 && text[length - 1] == '/') text[--length] = '\0';
  char* slash = std::strrchr(text, '/');
  if (slash) {
    *slash = '\0';
  } else {
    text[0] = '\0';
  }
  return PathName(static_cast<char const*>(text));
}

// Empty for a path that ends in '/'.
std::string PathName::filename() const { return std::string(m_basename) + m_suffix; }

std::string PathName::basename() const { return m_basename; }

std::string PathName::suffix() const { return m_suffix; }

std::string PathName::toString() const { return m_path; }

}  // namespace io
