/*
 * Checks how path text is joined, normalised and split into drive, folder, base name and suffix,
 * and how parents are derived. The remaining tests cover copies, whose parts must not depend on
 * the source object, and the fixed-size buffer, which must accept a path up to its limit and throw
 * beyond it.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/IOException.h"
#include "io/PathName.h"

namespace {

struct SplitCase {
  char const* base;
  char const* rel;  // null: the one-argument constructor
  char const* path;
  char const* drive;
  char const* dir;
  char const* basename;
  char const* suffix;
};

// A null second part selects the one-argument constructor, which is not the same as joining with
// "": "dir" stays "dir", but joined with "" it becomes "dir/".
io::PathName make(SplitCase const& c) { return c.rel ? io::PathName(c.base, c.rel) : io::PathName(c.base); }

TEST(PathName, JoinsNormalisesAndSplits) {
  // The suffix starts at the last dot, so "archive.tar.gz" splits into "archive.tar" and ".gz". In
  // "a/../../b" the first ".." cancels "a" and the second, with nothing left to cancel, stays. A
  // path that begins with ".." keeps its later "./", and a final ".." is not resolved.
  SplitCase const cases[] = {
      {"a\\b\\c.txt", nullptr, "a/b/c.txt", "", "a/b/", "c", ".txt"},
      {"dir", "/file", "dir/file", "", "dir/", "file", ""},
      {"dir/", "file", "dir/file", "", "dir/", "file", ""},
      {"dir\\", "\\file", "dir/file", "", "dir/", "file", ""},
      {"", "/abs", "/abs", "", "/", "abs", ""},
      {"dir", "", "dir/", "", "dir/", "", ""},
      {"", "", "", "", "", "", ""},
      {"archive.tar.gz", nullptr, "archive.tar.gz", "", "", "archive.tar", ".gz"},
      {".profile", nullptr, ".profile", "", "", "", ".profile"},
      {"dir/", nullptr, "dir/", "", "dir/", "", ""},
      {"c:/x/y", nullptr, "C:/x/y", "C:", "/x/", "y", ""},
      {"C:file.txt", nullptr, "C:file.txt", "C:", "", "file", ".txt"},
      {"a/b/../c", nullptr, "a/c", "", "a/", "c", ""},
      {"/a/../b", nullptr, "/b", "", "/", "b", ""},
      {"a/../b", nullptr, "b", "", "", "b", ""},
      {"a/b/../../c", nullptr, "c", "", "", "c", ""},
      {"/root/x", "../y.dat", "/root/y.dat", "", "/root/", "y", ".dat"},
      {"a/./b", nullptr, "a/b", "", "a/", "b", ""},
      {"./b", nullptr, "b", "", "", "b", ""},
      {"../a/./b", nullptr, "../a/./b", "", "../a/./", "b", ""},
      {"a/../../b", nullptr, "../b", "", "../", "b", ""},
      {"a/..", nullptr, "a/..", "", "a/", ".", "."},
      {"a/.", nullptr, "a/.", "", "a/", "", "."},
      {"...", nullptr, "...", "", "", "..", "."},
      // Dots inside a name are plain characters.
      {"a/b./c", nullptr, "a/b./c", "", "a/b./", "c", ""},
      {"a/b/..c/d", nullptr, "a/b/..c/d", "", "a/b/..c/", "d", ""},
      {"x..y/../z", nullptr, "z", "", "", "z", ""},
  };
  for (SplitCase const& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + (c.rel ? c.rel : "(none)"));
    io::PathName const p = make(c);
    EXPECT_EQ(c.path, p.toString());
    EXPECT_STREQ(c.drive, p.drive());
    EXPECT_STREQ(c.dir, p.directory());
    EXPECT_EQ(c.basename, p.basename());
    EXPECT_EQ(c.suffix, p.suffix());
    EXPECT_EQ(std::string(c.basename) + c.suffix, p.filename());
  }
}

TEST(PathName, ParentDropsLastComponent) {
  struct {
    char const* path;
    char const* parent;
  } const cases[] = {
      {"a/b/c", "a/b"}, {"a/b/c/", "a/b"}, {"name", ""}, {"/name", ""}, {"/a/b", "/a"}, {"", ""},
  };
  // A trailing slash adds no component: "a/b/c/" has the same parent as "a/b/c". The parent of
  // "/name" is empty, not "/".
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.parent, io::PathName(c.path).parent().toString());
  }
}

TEST(PathName, CopiesPointIntoTheirOwnBuffer) {
  io::PathName copy;
  {
    io::PathName original("C:/dir/file.txt");
    io::PathName constructed(original);
    copy = original;
    // Overwriting the source, which is then destroyed, would show up in any copy whose part
    // pointers still led into the source's buffer.
    original = io::PathName("zzz/yyy.q");
    EXPECT_EQ("C:/dir/file.txt", constructed.toString());
  }
  EXPECT_EQ("C:/dir/file.txt", copy.toString());
  EXPECT_STREQ("C:", copy.drive());
  EXPECT_STREQ("/dir/", copy.directory());
  EXPECT_EQ("file", copy.basename());
  EXPECT_EQ(".txt", copy.suffix());
  io::PathName const joined(io::PathName("base"), io::PathName("x/y.z"));
  EXPECT_EQ("base/x/y.z", joined.toString());
}

// A 509-character path with folder, name and suffix fills the 1024-byte buffer
// exactly: 1 + (509 + 2) + (dir + base + suffix + 3).
std::string pathOfLength(size_t length) {
  // The tail has 9 characters, so length must be at least 9 or the unsigned subtraction wraps.
  std::string const tail = "/name.txt";
  return std::string(length - tail.size(), 'd') + tail;
}

TEST(PathName, AcceptsUpTo509CharactersAndRejects510) {
  std::string const fits = pathOfLength(509);
  EXPECT_EQ(fits, io::PathName(fits).toString());

  // Each further character counts twice, once in the whole path and once in its parts: 1 + 512 +
  // 513 = 1026.
  std::string const tooLong = pathOfLength(510);
  try {
    io::PathName p(tooLong);
    FAIL() << "no overflow";
  } catch (io::IOException const& e) {
    // The overflow happens at the suffix, once the normalised path is in place.
    EXPECT_EQ("Path name buffer overflow, 1026 bytes. Initial path name was \"" + tooLong + "\".",
              std::string(e.what()));
  }
}

TEST(PathName, JoinThatDoesNotFitNamesNoPath) {
  // 700 + 700 + 3 gives the 1403 bytes. The join itself fails, before any path is stored, so the
  // message quotes an empty name.
  std::string const big(700, 'x');
  try {
    io::PathName p(big, big);
    FAIL() << "no overflow";
  } catch (io::IOException const& e) {
    EXPECT_STREQ("Path name buffer overflow, 1403 bytes. Initial path name was \"\".", e.what());
  }
}

}  // namespace
