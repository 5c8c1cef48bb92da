/*
 * Runs the file layer against real files on disk: path-based operations, wildcard search, memory
 * mapping, and the facades that resolve names below the application data and cache folders.
 * Fixture tests each get a subfolder, build their input there with small helpers, call an
 * operation and compare its result or the exact exception text. The facade tests share the
 * process-wide roots instead, so the first cache test needs a cache folder that nothing has used
 * yet. Expected errno values and texts follow Linux.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "io/AppDataFileSystem.h"
#include "support/TempFolder.h"
#include "io/BasicFileSystem.h"
#include "io/CacheFileSystem.h"
#include "io/FindFile.h"
#include "io/FolderRoots.h"
#include "io/IOException.h"
#include "io/MemoryMappedFile.h"
#include "io/PathName.h"

// Registered during static initialisation, so the data root is already set when the first fixture
// asks for its folder.
VNT_TEST_APPDATA_FOLDER();

namespace {

using io::BasicFileSystem;
using testsupport::readFile;
using testsupport::writeFile;

// Builds the tail shared by most failure messages, for example "2 (No such file or directory)" for
// ENOENT.
std::string errnoText(int error) { return std::to_string(error) + " (" + std::strerror(error) + ")"; }

// Masks off the file type bits, so the result compares directly with a mode such as 0600.
mode_t modeOf(std::string const& path) {
  struct stat info;
  EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
  return info.st_mode & 0777;
}

// Each test works in a folder of its own below the application data folder.
class FileSystemTest : public ::testing::Test {
 protected:
  // Test names are unique within the fixture, which keeps the files of one test out of the
  // listings of another. No parents are requested because the environment has already made the
  // data folder.
  void SetUp() override {
    m_root = testsupport::appdata(::testing::UnitTest::GetInstance()->current_test_info()->name());
    BasicFileSystem::createDirectory(m_root, false);
  }
  std::string path(std::string const& name) const { return m_root + "/" + name; }
  // Makes the parent folders first, so a nested name such as "src/deep/er/two" needs no folder()
  // call before it.
  void file(std::string const& name, std::string const& content = std::string()) {
    std::string const parent = io::PathName(path(name)).parent().toString();
    BasicFileSystem::createDirectory(parent, true);
    writeFile(path(name), content);
  }
  void folder(std::string const& name) { BasicFileSystem::createDirectory(path(name), true); }

  // Turns a thrown IOException into its message for comparison. A normal return gives "no
  // exception", which matches no expected message, so a missing failure is caught too; other
  // exception types pass through to the test framework.
  template <class F>
  std::string failure(F&& operation) {
    try {
      operation();
    } catch (io::IOException const& e) {
      return e.what();
    }
    return "no exception";
  }

  std::string m_root;
};

TEST_F(FileSystemTest, TestsAnswerFalseForMissingPaths) {
  file("file.txt", "abc");
  folder("dir");
  // The link itself exists but its target does not; the three tests follow links and so must treat
  // it like a missing name.
  ASSERT_EQ(0, ::symlink(path("gone").c_str(), path("dangling").c_str()));

  EXPECT_TRUE(BasicFileSystem::exists(path("file.txt")));
  EXPECT_TRUE(BasicFileSystem::isFile(path("file.txt")));
  EXPECT_FALSE(BasicFileSystem::isDirectory(path("file.txt")));
  EXPECT_TRUE(BasicFileSystem::isDirectory(path("dir")));
  EXPECT_FALSE(BasicFileSystem::isFile(path("dir")));
  for (char const* missing : {"missing", "dangling"}) {
    EXPECT_FALSE(BasicFileSystem::exists(path(missing)));
    EXPECT_FALSE(BasicFileSystem::isFile(path(missing)));
    EXPECT_FALSE(BasicFileSystem::isDirectory(path(missing)));
  }
  // Going below a regular file gives ENOTDIR, not ENOENT. Only plain absence is answered with
  // false; this error is thrown.
  std::string const below = path("file.txt/x");
  EXPECT_EQ("Failed to check if " + below + " is a directory with errno " + errnoText(ENOTDIR),
            failure([&] { BasicFileSystem::isDirectory(below); }));
  EXPECT_EQ("Failed to check if " + below + " is a file with errno " + errnoText(ENOTDIR),
            failure([&] { BasicFileSystem::isFile(below); }));
}

TEST_F(FileSystemTest, SizesAndTimes) {
  file("five", "12345");
  EXPECT_EQ(5, BasicFileSystem::getSize(path("five")));
  // Creation time is reported as 0 for an existing file, yet a missing file still throws, with a
  // message of its own that carries no errno.
  EXPECT_EQ(0, BasicFileSystem::getCreationTime(path("five")));
  EXPECT_GT(BasicFileSystem::getLastModifiedTime(path("five")), 1600000000);
  EXPECT_GT(BasicFileSystem::getLastAccessTime(path("five")), 1600000000);

  std::string const missing = path("missing");
  EXPECT_EQ("Failed to stat file '" + missing + "' with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::getSize(missing); }));
  EXPECT_EQ("Failed to stat file '" + missing + "' with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::getLastModifiedTime(missing); }));
  EXPECT_EQ("File does not exist: '" + missing + "'", failure([&] { BasicFileSystem::getCreationTime(missing); }));
}

TEST_F(FileSystemTest, CreateDirectoryMakesPrivateParentsAndIgnoresExisting) {
  BasicFileSystem::createDirectory(path("a/b/c"), true);
  EXPECT_TRUE(BasicFileSystem::isDirectory(path("a/b/c")));
  EXPECT_EQ(0700u, modeOf(path("a")));
  EXPECT_EQ(0700u, modeOf(path("a/b/c")));
  // Repeating the call on an existing folder must not throw.
  BasicFileSystem::createDirectory(path("a/b/c"), true);
  file("plain");
  // An existing regular file is accepted silently as well and stays a file, so a normal return
  // does not prove that a folder is there.
  BasicFileSystem::createDirectory(path("plain"), false);
  EXPECT_TRUE(BasicFileSystem::isFile(path("plain")));

  std::string const orphan = path("x/y");
  EXPECT_EQ("Failed to create directory " + orphan + " with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::createDirectory(orphan, false); }));
}

TEST_F(FileSystemTest, TouchCreatesPrivateFileOrUpdatesTimes) {
  BasicFileSystem::touch(path("new"));
  EXPECT_TRUE(BasicFileSystem::isFile(path("new")));
  EXPECT_EQ(0600u, modeOf(path("new")));

  file("old", "keep");
  // Puts access and modification time far in the past, so the update by touch shows without
  // waiting for the clock to advance.
  struct utimbuf const past = {1000000000, 1000000000};
  ASSERT_EQ(0, ::utime(path("old").c_str(), &past));
  BasicFileSystem::touch(path("old"));
  EXPECT_GT(BasicFileSystem::getLastModifiedTime(path("old")), 1000000000);
  // Touching an existing file must not truncate it.
  EXPECT_EQ("keep", readFile(path("old")));

  std::string const orphan = path("nowhere/file");
  EXPECT_EQ("open() failed for file '" + orphan + "' with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::touch(orphan); }));
}

TEST_F(FileSystemTest, CopyFilesAndFolders) {
  file("empty");
  // A zero-length source has no bytes to transfer, but the target file must still be created.
  BasicFileSystem::copy(path("empty"), path("empty.copy"), false);
  EXPECT_TRUE(BasicFileSystem::isFile(path("empty.copy")));
  EXPECT_EQ(0, BasicFileSystem::getSize(path("empty.copy")));

  file("src/one", "1");
  file("src/.hidden", "h");
  folder("src/deep/er");
  file("src/deep/er/two", "22");
  folder("src/hollow");
  // Neither "dst" nor "dst/inner" exists yet; the flag has the copy create them along with the
  // nested folders that hold files.
  BasicFileSystem::copy(path("src"), path("dst/inner"), true);
  EXPECT_EQ("1", readFile(path("dst/inner/one")));
  EXPECT_EQ("22", readFile(path("dst/inner/deep/er/two")));
  // Names with a leading dot are left out of a folder copy, just as the listings below leave them
  // out.
  EXPECT_FALSE(BasicFileSystem::exists(path("dst/inner/.hidden")));
  EXPECT_FALSE(BasicFileSystem::exists(path("dst/inner/hollow")));  // empty folders are not reproduced

  std::string const missing = path("missing");
  EXPECT_EQ("Failed to open file '" + missing + "' with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::copy(missing, path("any"), true); }));
  // Without createParents the first file into a missing folder fails.
  EXPECT_EQ("Failed to open file '" + path("nodst") + "/deep/er/two' with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::copy(path("src"), path("nodst"), false); }));
}

// Files of /sys report a size of one page and hold less: the copy must end.
TEST_F(FileSystemTest, CopyFailsWhenSourceEndsEarly) {
  std::string source;
  for (char const* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling"}) {
    struct stat info;
    // A file qualifies when it is readable and claims more than 64 bytes, as a one-page report of
    // 4096 does. If both candidates qualify, the later one is used.
    if (::stat(candidate, &info) == 0 && info.st_size > 64 && ::access(candidate, R_OK) == 0) source = candidate;
  }
  // Containers and some kernels do not offer these files, so their absence is no failure.
  if (source.empty()) GTEST_SKIP() << "no sysfs file to copy";
  std::string const target = path("short");
  // Running out of data before the reported size is an error, ENODATA, and neither a short copy
  // that counts as success nor an endless loop.
  EXPECT_EQ("Failed to copy '" + source + "' to '" + target + "' with errno " + errnoText(ENODATA),
            failure([&] { BasicFileSystem::copy(source, target, false); }));
}

TEST_F(FileSystemTest, MoveReplacesFolderOrFile) {
  file("a", "A");
  folder("target/sub");
  file("target/sub/x", "x");
  // The target is a folder with content, which a plain rename of a file cannot replace, so move
  // has to clear it away first.
  BasicFileSystem::move(path("a"), path("target"), false);
  EXPECT_EQ("A", readFile(path("target")));
  file("b", "B");
  BasicFileSystem::move(path("b"), path("target"), true);
  EXPECT_EQ("B", readFile(path("target")));
  EXPECT_FALSE(BasicFileSystem::exists(path("b")));

  std::string const missing = path("missing");
  EXPECT_EQ("Failed to rename '" + missing + "' to '" + path("c") + "' with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::rename(missing, path("c")); }));
}

TEST_F(FileSystemTest, RemoveFilesFoldersAndNotDanglingLinks) {
  file("f");
  BasicFileSystem::remove(path("f"));
  EXPECT_FALSE(BasicFileSystem::exists(path("f")));
  file("tree/a/b/c", "c");
  // Removal must take hidden entries too, unlike copying: a folder that still holds one cannot be
  // deleted.
  file("tree/.hidden");
  // Points back to the folder that contains the tree, so a removal that descended through it would
  // wipe the whole test folder.
  ASSERT_EQ(0, ::symlink(m_root.c_str(), path("tree/a/loop").c_str()));
  BasicFileSystem::remove(path("tree"));
  EXPECT_FALSE(BasicFileSystem::exists(path("tree")));
  EXPECT_TRUE(BasicFileSystem::isDirectory(m_root));  // the link was not followed

  // The link is there, but remove reports ENOENT for it because its target is missing, in line
  // with exists() answering false.
  ASSERT_EQ(0, ::symlink(path("gone").c_str(), path("dangling").c_str()));
  EXPECT_EQ("Failed to remove " + path("dangling") + " with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::remove(path("dangling")); }));
}

TEST_F(FileSystemTest, SpaceAndPermissions) {
  file("f");
  EXPECT_GT(BasicFileSystem::getSpaceAvailable(m_root), 0u);
  // Only a folder is accepted here, and the message carries the error text without its number.
  EXPECT_EQ("Failed to retrieve file system information for " + path("f") + " (Not a directory)",
            failure([&] { BasicFileSystem::getSpaceAvailable(path("f")); }));
  BasicFileSystem::setPermissions(path("f"), 0640);
  EXPECT_EQ(0640u, modeOf(path("f")));
  // The mode appears in decimal: 0644 is 6*64 + 4*8 + 4 = 420.
  EXPECT_EQ("Failed to change permission for " + path("missing") + " to 420 with errno " + errnoText(ENOENT),
            failure([&] { BasicFileSystem::setPermissions(path("missing"), 0644); }));
  // Setting the flag is accepted without an error but has no effect, so reading it back still
  // gives false.
  BasicFileSystem::setExcludeFromBackupFlag(path("f"), true);
  EXPECT_FALSE(BasicFileSystem::getExcludeFromBackupFlag(path("f")));
}

// Marks folders with a trailing slash so that one string shows both name and type, and sorts
// because the listing order is not part of what is checked.
std::vector<std::string> names(std::vector<io::DirEntry> const& entries) {
  std::vector<std::string> out;
  for (io::DirEntry const& e : entries) out.push_back(e.name + (e.type == io::DirEntry::TYPE_DIRECTORY ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// One listing of enumerate() and the names it must give, sorted.
struct EnumerateCase {
  char const* pattern;
  // As the cases show, 1 lists files, 2 lists folders and 3 lists both.
  int flags;
  bool recursive;
  std::vector<std::string> expected;
};

// N is deduced from the array, so a table can grow without a separate count. The trace names the
// pattern and flags of the failing case, as all cases share one assertion.
template <size_t N>
void expectEnumerations(std::string const& root, EnumerateCase const (&cases)[N]) {
  for (EnumerateCase const& c : cases) {
    SCOPED_TRACE(std::string("'") + c.pattern + "' flags " + std::to_string(c.flags));
    EXPECT_EQ(c.expected, names(BasicFileSystem::enumerate(root, c.pattern, c.flags, c.recursive)));
  }
}

TEST_F(FileSystemTest, EnumerateMatchesPatternsBelowTheFolder) {
  file("top.txt");
  file("top.dat");
  file(".hidden");
  file("a/x.dat");
  file("a/y.txt");
  file("b/x.dat");
  file("b/deep/x.dat");
  folder("c");
  file("name.dat");

  EnumerateCase const cases[] = {
      {"", 1, false, {"name.dat", "top.dat", "top.txt"}},
      {"", 2, false, {"a/", "b/", "c/"}},
      {"", 3, false, {"a/", "b/", "c/", "name.dat", "top.dat", "top.txt"}},
      {"*.dat", 1, true, {"a/x.dat", "b/deep/x.dat", "b/x.dat", "name.dat", "top.dat"}},
      {"", 2, true, {"a/", "b/", "b/deep/", "c/"}},
      {"*/x.dat", 1, false, {"a/x.dat", "b/x.dat"}},
      {"b/*/x.dat", 1, false, {"b/deep/x.dat"}},
      {"a/*.txt", 1, false, {"a/y.txt"}},
      {"name.dat", 3, false, {"name.dat"}},
      {"missing.dat", 3, false, {}},
      {"*.none", 3, false, {}},
  };
  expectEnumerations(m_root, cases);
  // Stars belong in the pattern; one in the base folder is refused outright, even though no such
  // folder exists.
  EXPECT_EQ("base directory must not contain asterisks",
            failure([&] { BasicFileSystem::enumerate(path("a*"), "", 1, false); }));
}

// Only '*' is a wildcard: brackets and '?' in the folder, in the names found on
// the way and in the pattern name themselves (a data folder named after a game
// such as "Game [Demo]?").
TEST_F(FileSystemTest, EnumerateTakesEveryCharacterButTheStarLiterally) {
  // The names come in pairs that tell literal matching from shell matching: read as a character
  // class, "f[1].dat" would match f1.dat and miss the file that really bears that name.
  file("Game [Demo]?/x.dat");
  file("Game [Demo]?/f[1].dat");
  file("Game [Demo]?/f1.dat");
  file("Game [Demo]?/s[1]/z.dat");
  file("Game [Demo]?/s1/w.dat");
  std::string const root = path("Game [Demo]?");

  // In the sorted results "f1.dat" precedes "f[1].dat" because '1' has a lower character code than
  // '['.
  EnumerateCase const cases[] = {
      {"", 1, false, {"f1.dat", "f[1].dat", "x.dat"}},
      {"", 2, false, {"s1/", "s[1]/"}},
      {"*.dat", 1, true, {"f1.dat", "f[1].dat", "s1/w.dat", "s[1]/z.dat", "x.dat"}},
      {"f[1].dat", 1, false, {"f[1].dat"}},
      {"s[1]/*.dat", 1, false, {"s[1]/z.dat"}},
      {"s[1]", 1, false, {"z.dat"}},  // a folder named without a star lists its content
  };
  expectEnumerations(root, cases);
}

TEST_F(FileSystemTest, FindFileReportsMatchesAndSkipsVanishedOnes) {
  file("one.log", "1");
  file("two.log", "22");
  file("three.log", "333");
  folder("sub.log");
  ASSERT_EQ(0, ::chmod(path("three.log").c_str(), 0666));

  // The wildcard is part of the path, and construction already positions the search on the first
  // match, so data() is valid before any next().
  io::FindFile find(path("*.log"), 0);
  ASSERT_TRUE(find.more());
  EXPECT_EQ(path("one.log"), find.data().name.toString());
  // An exact comparison, so it also requires that the file is not flagged as writable by others;
  // this relies on the umask in force when the helper created it.
  EXPECT_EQ(io::FindFile::ATTRIBUTE_FILE, find.data().attributes);
  EXPECT_EQ(1, find.data().size);
  // Matches come in sorted order: one, sub, three, two. "three" vanishes first.
  ASSERT_EQ(0, ::unlink(path("three.log").c_str()));
  find.next();
  // Folder matches carry a trailing slash in their name.
  EXPECT_EQ(path("sub.log/"), find.data().name.toString());
  EXPECT_EQ(io::FindFile::ATTRIBUTE_DIRECTORY, find.data().attributes & io::FindFile::ATTRIBUTE_DIRECTORY);
  // One step must pass over the vanished three.log and land on two.log.
  find.next();
  ASSERT_TRUE(find.more());
  EXPECT_EQ(path("two.log"), find.data().name.toString());
  EXPECT_EQ(2, find.data().size);
  find.next();
  EXPECT_FALSE(find.more());

  file("w.log");
  // Set explicitly, since the umask normally strips write permission for others when a file is
  // created.
  ASSERT_EQ(0, ::chmod(path("w.log").c_str(), 0666));
  io::FindFile writable(path("w.log"), 0);
  ASSERT_TRUE(writable.more());
  EXPECT_EQ(io::FindFile::ATTRIBUTE_FILE | io::FindFile::ATTRIBUTE_OTHERS_WRITABLE, writable.data().attributes);

  EXPECT_TRUE(io::FindFile::isFileExist(path("t*.log"), 0));
  EXPECT_FALSE(io::FindFile::isFileExist(path("*.none"), 0));
}

TEST_F(FileSystemTest, RecursiveFindFileSearchesSubFolders) {
  file("r.cfg");
  file("s/r.cfg");
  file("s/t/r.cfg");
  std::vector<std::string> found;
  // The name holds no star, yet the recursive flag looks for it in the starting folder and at each
  // level below.
  for (io::FindFile find(path("r.cfg"), io::FindFile::FLAG_RECURSIVE); find.more(); find.next()) {
    found.push_back(find.data().name.toString());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ((std::vector<std::string>{path("r.cfg"), path("s/r.cfg"), path("s/t/r.cfg")}), found);
}

TEST_F(FileSystemTest, MemoryMappedFileMapsWholeFile) {
  file("data", "mapped bytes");
  io::MemoryMappedFile mapped(path("data"));
  ASSERT_EQ(12u, mapped.size());
  EXPECT_EQ("mapped bytes", std::string(reinterpret_cast<char const*>(mapped.data(0)), 12));
  // "mapped " takes offsets 0 to 6, so offset 7 is the 'b' of "bytes".
  EXPECT_EQ('b', *mapped.data(7));

  file("empty");
  // mmap rejects a length of zero, so an empty file needs its own outcome: size 0 and a null
  // pointer, not an exception.
  io::MemoryMappedFile empty(path("empty"));
  EXPECT_EQ(0u, empty.size());
  EXPECT_EQ(nullptr, empty.data(0));

  EXPECT_EQ("Failed to open " + path("missing") + " with errno " + errnoText(ENOENT),
            failure([&] { io::MemoryMappedFile m(path("missing")); }));
  folder("dir");
  // Opening a folder for reading succeeds on Linux, so the failure comes from a later step; only
  // the fact that it fails is checked, not the wording.
  EXPECT_NE("no exception", failure([&] { io::MemoryMappedFile m(path("dir")); }));
}

TEST(FileSystemFacades, AppDataResolvesNamesAndCreatesParents) {
  {
    // The inner scope lets go of the stream before the file is read back.
    lang::Ptr<io::AppDataOutputStream> out = io::AppDataFileSystem::createOutputStream("facade/a/b/c.dat", true);
    out->write("abc", 3);
  }
  EXPECT_TRUE(io::AppDataFileSystem::isDirectory("facade/a/b"));
  // A leading slash does not make the name absolute: it still resolves below the data folder.
  EXPECT_TRUE(io::AppDataFileSystem::isFile("/facade/a/b/c.dat"));
  EXPECT_EQ("abc", io::toString(*io::AppDataFileSystem::createInputStream("facade/a/b/c.dat")));
  EXPECT_EQ(3u, io::AppDataFileSystem::openMemoryMappedFile("facade/a/b/c.dat")->size());
  EXPECT_THROW(io::AppDataFileSystem::createOutputStream("facade/none/c.dat", false), io::IOException);

  io::AppDataFileSystem::copy("facade/a", "facade/copy", true);
  io::AppDataFileSystem::rename("facade/copy", "facade/renamed");
  // The copy holds the content of "facade/a", not the folder itself, so c.dat sits at b/c.dat
  // under the renamed folder.
  EXPECT_EQ(std::vector<std::string>{"b/c.dat"}, names(io::AppDataFileSystem::enumerate("facade/renamed", "", 1, true)));
  io::AppDataFileSystem::remove("facade");
  EXPECT_FALSE(io::AppDataFileSystem::exists("facade"));
}

TEST(FileSystemFacades, CacheCreatesItsFolderFirst) {
  std::string const cache = testsupport::appdata("Tarvix-Cache");
  // Asking for the path does not create the folder, as the next check shows.
  EXPECT_EQ(cache, io::detail::fileCachePath());
  // Holds only if nothing in this program has used the cache before, so tests that write to the
  // cache belong after this one.
  ASSERT_FALSE(io::BasicFileSystem::exists(cache));
  // The cache root is created even though no parents are requested; that flag concerns only
  // folders below the root.
  io::CacheFileSystem::createDirectory("x", false);
  EXPECT_TRUE(io::BasicFileSystem::isDirectory(cache + "/x"));
  EXPECT_EQ(0700u, modeOf(cache));
  {
    lang::Ptr<io::FileOutputStream> out = io::CacheFileSystem::createOutputStream("y/z.bin", true);
    out->write("zz", 2);
  }
  EXPECT_EQ(2, io::CacheFileSystem::getSize("y/z.bin"));
  EXPECT_EQ("zz", io::toString(*io::CacheFileSystem::createInputStream("y/z.bin")));
  EXPECT_GT(io::CacheFileSystem::getLastModifiedTime("y/z.bin"), 0);
  EXPECT_EQ(std::vector<std::string>{"y/z.bin"}, names(io::CacheFileSystem::enumerate("", "*.bin", 1, true)));
  io::CacheFileSystem::remove("y");
  EXPECT_FALSE(io::CacheFileSystem::exists("y"));
}

// A cache temporary is its holder's until the object goes, past its stream's
// close; then removeTemporaries takes it, and only the temporaries of its file.
TEST(FileSystemFacades, CacheTemporaryIsKeptWhileHeldAndRemovedOnceLeft) {
  io::CacheFileSystem::createDirectory("t", false);
  // "other" has five characters after the dash where a temporary has six, so the name does not
  // qualify and must survive the clean-up.
  io::CacheFileSystem::createOutputStream("t/a.png.tmp-other", false);  // no temporary's name
  std::string name;
  {
    io::CacheFileSystem::Temporary held("t/a.png");
    name = held.name();
    EXPECT_EQ(0u, name.find("t/a.png.tmp-"));
    // The prefix has 12 characters, so the full name has 18.
    EXPECT_EQ(std::string("t/a.png.tmp-").size() + 6, name.size());
    held.createOutputStream()->write("ab", 2);
    EXPECT_EQ(0600u, modeOf(io::detail::fileCachePath() + "/" + name));
    // The stream was only a temporary in the statement above; what protects the file now is the
    // object itself, and nothing is removed.
    EXPECT_EQ(0, io::CacheFileSystem::removeTemporaries("t/a.png"));
    EXPECT_EQ(2, io::CacheFileSystem::getSize(name));
  }  // left, as by a killed writer
  io::CacheFileSystem::Temporary unrelated("t/b.png");
  // Returns the number of files removed: the one left behind by the closed scope.
  EXPECT_EQ(1, io::CacheFileSystem::removeTemporaries("t/a.png"));
  EXPECT_FALSE(io::CacheFileSystem::exists(name));
  EXPECT_TRUE(io::CacheFileSystem::exists("t/a.png.tmp-other"));
  EXPECT_TRUE(io::CacheFileSystem::exists(unrelated.name()));
  io::CacheFileSystem::remove("t");
}

// One temporary by its own name, as a pass over a folder's names meets it: only
// a left one goes; a held one, another name and no file stay.
TEST(FileSystemFacades, CacheTemporaryByNameIsRemovedOnlyWhenLeft) {
  io::CacheFileSystem::createDirectory("n", false);
  std::string left;
  {
    // Destroying the object gives up the claim but leaves the file on disk, which is how a left
    // temporary is produced here.
    io::CacheFileSystem::Temporary killed("n/a.png");
    left = killed.name();
  }
  io::CacheFileSystem::Temporary held("n/a.png");
  io::CacheFileSystem::createOutputStream("n/a.png.tmp-other", false);
  io::CacheFileSystem::createOutputStream("n/.tmp-abcdef", false);  // no file's temporary
  io::CacheFileSystem::createDirectory("n/b.png.tmp-folder", false);
  // The name alone decides, so a held file and even a folder qualify; "folder" happens to have the
  // required six characters.
  for (std::string const& name : {left, held.name(), std::string("n/b.png.tmp-folder")})
    EXPECT_TRUE(io::CacheFileSystem::isTemporary(name)) << name;
  // In turn: five characters after the dash, no file name before ".tmp-", no temporary ending at
  // all, and again five characters.
  for (char const* name : {"n/a.png.tmp-other", "n/.tmp-abcdef", "n/a.png", "a.png.tmp-abcde"})
    EXPECT_FALSE(io::CacheFileSystem::isTemporary(name)) << name;
  EXPECT_FALSE(io::CacheFileSystem::removeTemporary(held.name()));
  // A wrong name, a folder and a missing file all give false instead of an exception, so a caller
  // walking over a listing need not sort them out first.
  for (char const* kept : {"n/a.png.tmp-other", "n/.tmp-abcdef", "n/b.png.tmp-folder", "n/missing.tmp-abcdef"}) {
    SCOPED_TRACE(kept);
    EXPECT_FALSE(io::CacheFileSystem::removeTemporary(kept));
  }
  EXPECT_TRUE(io::CacheFileSystem::removeTemporary(left));
  EXPECT_FALSE(io::CacheFileSystem::exists(left));
  for (std::string const& kept : {held.name(), std::string("n/a.png.tmp-other"), std::string("n/.tmp-abcdef"),
                                  std::string("n/b.png.tmp-folder")})
    EXPECT_TRUE(io::CacheFileSystem::exists(kept)) << kept;
  io::CacheFileSystem::remove("n");
}

}  // namespace
