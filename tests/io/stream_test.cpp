/*
 * Checks the io streams with in-memory fakes and with real files, above all the way an
 * AppDataOutputStream writes into a temporary that replaces the target on commit. The fakes
 * override read or available to force short reads and sizes that are out of date. Most tests of
 * the output streams write inside an inner block, so that the stream's destructor has committed or
 * discarded before the target is read back and the remaining temporaries are counted. Helpers that
 * a stream's end depends on, such as a log capture or a size limit, are declared before the stream
 * and so outlive it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/ByteArrayInputStream.h"
#include "io/FileInputStream.h"
#include "io/FileOutputStream.h"
#include "io/IOException.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::appdata;
using testsupport::readFile;
using testsupport::writeFile;

// A stream that hands out `size` bytes of 'x' and tells its size or not.
class CountingStream : public io::InputStream {
 public:
  CountingStream(int size, bool knowsSize) : m_left(size), m_knowsSize(knowsSize) {}
  int read(void* data, int size) override {
    // Calls that return 0 count as well, so a read that only finds the end shows up in the
    // expected numbers.
    ++reads;
    // The cap makes read return 0 once nothing is left: with 1500 bytes, two requests for 1024
    // give 1024 and then 476.
    int const n = size < m_left ? size : m_left;
    std::memset(data, 'x', static_cast<size_t>(n));
    m_left -= n;
    return n;
  }
  int skip(int) override { return 0; }
  bool seek(int, SeekMode) override { return false; }
  // The answer -1 means that the size is unknown, which sends toVector down its stepwise path. A
  // known size is what is left, so it shrinks with each read.
  int available() const override { return m_knowsSize ? m_left : -1; }
  std::string toString() const override { return "counting"; }
  int reads = 0;

 private:
  int m_left;
  bool m_knowsSize;
};

TEST(ToVector, ReadsByKnownSizeOrInSteps) {
  struct {
    int size;
    bool knowsSize;
    // The read calls toVector is expected to make. A known size takes one call, or none when it is
    // 0. The counts for unknown sizes fit steps of 1024 bytes that end at the first short read:
    // 1024 needs a second call that returns 0, and 3000 goes 1024, 1024, 952.
    int reads;
  } const cases[] = {
      {0, true, 0}, {10, true, 1}, {0, false, 1}, {1024, false, 2}, {1500, false, 2}, {3000, false, 3},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.knowsSize ? " known" : " unknown"));
    CountingStream stream(c.size, c.knowsSize);
    std::vector<unsigned char> const bytes = io::toVector(stream);
    EXPECT_EQ(static_cast<size_t>(c.size), bytes.size());
    EXPECT_EQ(c.reads, stream.reads);
  }
  CountingStream stream(5, false);
  EXPECT_EQ("xxxxx", io::toString(stream));
}

// A file that another process cuts short after its size was taken.
class ShrinkingFileStream : public io::FileInputStream {
 public:
  ShrinkingFileStream(std::string const& path, off_t shrinkTo)
      : io::FileInputStream(path), m_path(path), m_shrinkTo(shrinkTo) {}
  // The size is taken before the cut, so the caller plans for bytes that are gone by the time it
  // reads. Swapping the two steps would return the true size and test nothing.
  int available() const override {
    int const size = io::FileInputStream::available();
    EXPECT_EQ(0, ::truncate(m_path.c_str(), m_shrinkTo));
    return size;
  }

 private:
  std::string m_path;
  off_t m_shrinkTo;
};

// A stream that hands out at most `step` bytes per read while telling its full size.
class TricklingStream : public CountingStream {
 public:
  // The full size is always known here, so a reader that trusts one read to fill its buffer would
  // come up short.
  TricklingStream(int size, int step) : CountingStream(size, true), m_step(step) {}
  // Only the request is made smaller; the base still counts the call and keeps track of what is
  // left.
  int read(void* data, int size) override { return CountingStream::read(data, size < m_step ? size : m_step); }

 private:
  int m_step;
};

TEST(ToVector, KeepsOnlyTheBytesReadWhenAReadFallsShort) {
  // Larger than the stdio buffer, which keeps what it read before the cut.
  std::string content(100000, 'a');
  // The repeating alphabet makes bytes from a wrong offset visible, which a run of equal letters
  // would hide.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  writeFile(appdata("shrinking.bin"), content);
  // toString is told 100000 bytes by available, which then cuts the file to 5000, so the result
  // has to shrink to what was read.
  ShrinkingFileStream shrinking(appdata("shrinking.bin"), 5000);
  EXPECT_EQ(content.substr(0, 5000), io::toString(shrinking));  // never followed by zero bytes

  TricklingStream trickling(10, 3);
  EXPECT_EQ("xxxxxxxxxx", io::toString(trickling));
  // Ten bytes in steps of three arrive as 3, 3, 3 and 1. A short read alone must not end the loop
  // while the known size is not reached.
  EXPECT_EQ(4, trickling.reads);
}

TEST(FileInputStream, FileBeyondIntSizesFailsInsteadOfReadingANarrowedSize) {
  // Sparse: 4 GiB and 10 bytes, whose size narrowed to int is 10.
  std::string const path = appdata("huge.bin");
  // truncate needs an existing file, which it then extends without writing data.
  writeFile(path, "");
  // The shift is done in off_t because 1 << 32 does not fit an int.
  ASSERT_EQ(0, ::truncate(path.c_str(), (off_t{1} << 32) + 10));
  io::FileInputStream in(path);
  EXPECT_THROW(io::toVector(in), io::IOException);
  // The size is too large for an int, but the rest after this seek is not: 10 bytes remain, and
  // they read as zeros because they lie in the hole of the sparse file.
  EXPECT_TRUE(in.seek(-10, io::InputStream::SEEK_FROM_END));
  EXPECT_EQ(std::vector<unsigned char>(10, 0), io::toVector(in));
  ::unlink(path.c_str());
}

TEST(ByteArrayInputStream, ReadSkipSeekStayInsideTheData) {
  char const data[] = "0123456789";
  // The length 10 leaves out the terminating null of the literal.
  io::ByteArrayInputStream s(data, 10);
  char buffer[20];
  EXPECT_EQ(10, s.read(buffer, 20));
  EXPECT_EQ(0, s.read(buffer, 20));
  s.seek(4, io::InputStream::SEEK_FROM_BEGIN);
  // skip returns the distance really moved: from position 4 only 6 of the 20 bytes are there.
  EXPECT_EQ(6, s.skip(20));
  // Three before the end is position 7, so the next byte read is '7' and the position becomes 8.
  EXPECT_TRUE(s.seek(-3, io::InputStream::SEEK_FROM_END));
  EXPECT_EQ(3, s.available());
  EXPECT_EQ(1, s.read(buffer, 1));
  EXPECT_EQ('7', buffer[0]);
  // 8 - 100 would lie before the data, so the position stops at 0 and all 10 bytes are available
  // again. The seek to 50 below stops at the end in the same way.
  s.seek(-100, io::InputStream::SEEK_FROM_CURRENT);
  EXPECT_EQ(10, s.available());
  s.seek(50, io::InputStream::SEEK_FROM_BEGIN);
  EXPECT_EQ(0, s.available());
  EXPECT_EQ("ByteArrayInputStream", s.toString());

  // A null pointer with a size stands for that many zero bytes, so reading must not touch the
  // pointer.
  s.reset(nullptr, 3);
  EXPECT_EQ(3, s.available());
  EXPECT_EQ(std::string(3, '\0'), io::toString(s));
  io::ByteArrayInputStream empty;
  EXPECT_EQ(nullptr, empty.data());
}

TEST(InputStream, EmbeddedStreamReceivesEveryOperation) {
  char const data[] = "abcdef";
  // The two wrappers differ in ownership: one shares the stream through a Ptr, the other only
  // refers to a stream on the stack, which has to outlive it.
  lang::Ptr<io::InputStream> owned = new io::ByteArrayInputStream(data, 6);
  io::InputStream wrapper(owned);
  io::ByteArrayInputStream direct(data, 6);
  io::InputStream byReference(direct);
  for (io::InputStream* s : {&wrapper, &byReference}) {
    char c = 0;
    // The addresses are compared because the wrapper must hand out the very stream it was given,
    // not a copy.
    EXPECT_EQ(&s->getEmbeddedStream(), s == &wrapper ? owned.ptr() : &direct);
    EXPECT_EQ(1, s->skip(1));
    EXPECT_EQ(1, s->read(&c, 1));
    EXPECT_EQ('b', c);
    // The position was 2 after the skip and the read. One before the end is 5, which leaves one
    // byte.
    EXPECT_TRUE(s->seek(-1, io::InputStream::SEEK_FROM_END));
    EXPECT_EQ(1, s->available());
    EXPECT_EQ("ByteArrayInputStream", s->toString());
  }
}

TEST(FileInputStream, ReadsSkipsAndMeasuresAFile) {
  writeFile(appdata("read.bin"), "hello world");
  // The "sub/.." part is folded away in the name that toString reports.
  io::FileInputStream in(appdata("sub/../read.bin"));
  EXPECT_EQ(appdata("read.bin"), in.toString());
  EXPECT_EQ(11, in.available());
  char buffer[16] = {};
  EXPECT_EQ(5, in.read(buffer, 5));
  // Skips the space, so that "world" is the rest.
  EXPECT_EQ(1, in.skip(1));
  EXPECT_EQ(5, in.available());
  EXPECT_EQ("world", io::toString(in));
  EXPECT_TRUE(in.seek(0, io::InputStream::SEEK_FROM_BEGIN));
  EXPECT_FALSE(in.seek(-5, io::InputStream::SEEK_FROM_BEGIN));
  // A file stream moves beyond the end and reports the full distance, unlike the in-memory stream,
  // which stops there. The read that follows returns 0.
  EXPECT_EQ(100, in.skip(100));
  EXPECT_EQ(0, in.read(buffer, 16));

  io::FileInputStream source(appdata("read.bin"));
  // A byte stream built from another stream reports that stream's name; one built from raw bytes
  // reports its class name.
  io::ByteArrayInputStream copy(source);
  EXPECT_EQ(appdata("read.bin"), copy.toString());
}

TEST(FileInputStream, OpenFailuresNameThePathAndErrno) {
  // The trailing slash is what makes this path fail. Its message has the number 22 but no system
  // text in brackets, unlike the one for the missing file below.
  std::string const folder = appdata("folder/");
  try {
    io::FileInputStream in(folder);
    // Reached only if the constructor did not throw; without it, a stream that opens would let the
    // test pass.
    FAIL();
  } catch (io::IOException const& e) {
    EXPECT_EQ("Failed to open " + folder + " with errno 22", std::string(e.what()));
  }
  std::string const missing = appdata("missing.bin");
  try {
    io::FileInputStream in(missing);
    FAIL();
  } catch (io::IOException const& e) {
    EXPECT_EQ("Failed to open " + missing + " with errno 2 (" + std::strerror(ENOENT) + ")", std::string(e.what()));
  }
}

TEST(FileOutputStream, TruncatesAndCreatesPrivateFiles) {
  std::string const path = appdata("out.bin");
  // The old content is longer than the new, so a file that is not truncated would keep a visible
  // tail.
  writeFile(path, "old content that is longer");
  {
    io::FileOutputStream out(path);
    out.write("new", 3);
    EXPECT_EQ(path, out.toString());
  }
  EXPECT_EQ("new", readFile(path));

  std::string const fresh = appdata("fresh.bin");
  { io::FileOutputStream out(fresh); }
  struct stat info;
  ASSERT_EQ(0, ::stat(fresh.c_str(), &info));
  // The mask drops the file type bits and keeps the permissions, which must be read and write for
  // the owner alone.
  EXPECT_EQ(0600u, info.st_mode & 0777);

  // Opening for writing creates the file but not the folders above it.
  std::string const orphan = appdata("no/such/folder.bin");
  try {
    io::FileOutputStream out(orphan);
    FAIL();
  } catch (io::IOException const& e) {
    EXPECT_EQ("Failed to open " + orphan + " for writing with errno 2 (" + std::strerror(ENOENT) + ")",
              std::string(e.what()));
  }
  EXPECT_EQ(io::FileInputStream::path(), io::FileOutputStream::path());
  EXPECT_FALSE(io::FileInputStream::path().empty());
}

TEST(AppDataStreams, LeadingSlashNamesTheSameFile) {
  {
    // The slash does not mean the root of the file system: the name stays relative to the data
    // folder.
    io::AppDataOutputStream out("/same.txt");
    EXPECT_EQ(appdata("same.txt"), out.toString());
    out.write("abc", 3);
  }
  io::AppDataInputStream in("same.txt");
  EXPECT_EQ(appdata("same.txt"), in.toString());
  EXPECT_EQ("abc", io::toString(in));
  EXPECT_EQ(appdata(), io::AppDataInputStream::path());
  EXPECT_EQ(appdata(), io::AppDataOutputStream::path());
}

// The temporaries beside `name` in the data folder: "<name>.tmp-" and six characters.
int temporariesOf(std::string const& name) {
  int count = 0;
  std::string const prefix = name + ".tmp-";
  for (auto const& entry : std::filesystem::directory_iterator(appdata())) {
    std::string const file = entry.path().filename().string();
    // The comparison adds 0 or 1. The exact length comes first, so "a.tmp-1234567" is not counted
    // for "a". Only names are looked at, so folders and links with a fitting name count too.
    count += file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0;
  }
  return count;
}

TEST(AppDataOutputStream, GoodCommitReplacesTargetAndLeavesNoTemporary) {
  writeFile(appdata("commit.dat"), "old");
  {
    io::AppDataOutputStream out("commit.dat");
    out.write("new content", 11);
    EXPECT_TRUE(out.good());
    // Nothing reaches the target before the commit.
    EXPECT_EQ("old", readFile(appdata("commit.dat")));
    EXPECT_EQ(1, temporariesOf("commit.dat"));
  }
  // The end of the block destroyed the stream, which committed without an explicit call.
  EXPECT_EQ("new content", readFile(appdata("commit.dat")));
  EXPECT_EQ(0, temporariesOf("commit.dat"));
  struct stat info;
  ASSERT_EQ(0, ::stat(appdata("commit.dat").c_str(), &info));
  // The target now is the renamed temporary and has its owner-only mode.
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

// A stream that an exception's unwinding destroys discards: a writer cut short
// replaces nothing, with no guard of its own. One made and ended within an
// unwinding (a destructor that saves) still commits: only an exception thrown
// since the stream was made counts.
TEST(AppDataOutputStream, DestroyedByAnExceptionDiscardsAndLeavesNoTemporary) {
  writeFile(appdata("unwound.dat"), "old");
  try {
    io::AppDataOutputStream out("unwound.dat");
    out.write("cut sh", 6);
    // Thrown after the stream was made, so its destructor discards "cut sh" instead of committing
    // it.
    throw std::runtime_error("cut");
  } catch (std::runtime_error const&) {
  }
  EXPECT_EQ("old", readFile(appdata("unwound.dat")));
  EXPECT_EQ(0, temporariesOf("unwound.dat"));

  struct SavesAtItsEnd {
    ~SavesAtItsEnd() {
      // This stream is made while "leaving" is already in flight. One exception is uncaught both
      // at its start and at its end, so none is new to it; merely asking whether an exception is
      // in flight would lose the save.
      io::AppDataOutputStream out("unwound.dat");
      out.write("saved", 5);
    }
  };
  try {
    SavesAtItsEnd const saves;
    throw std::runtime_error("leaving");
  } catch (std::runtime_error const&) {
  }
  EXPECT_EQ("saved", readFile(appdata("unwound.dat")));
  EXPECT_EQ(0, temporariesOf("unwound.dat"));
}

TEST(AppDataOutputStream, TemporaryIsClosedOnExec) {
  io::AppDataOutputStream out("cloexec.dat");
  int found = 0;
  // On Linux this folder holds a link for each open descriptor of the process, named by its number
  // and pointing to its file.
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string const target = std::filesystem::read_symlink(entry.path(), error).string();
    // The error code overload keeps an entry that has vanished from throwing. The path must begin
    // with the temporary's full name up to the random part.
    if (error || target.find(appdata("cloexec.dat.tmp-")) != 0) continue;
    ++found;
    int const flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << target << " would pass to child processes";
  }
  // Without this check the loop would pass when it finds no temporary at all.
  EXPECT_GE(found, 1);
  // Ends the stream without leaving a cloexec.dat behind.
  out.discard();
}

TEST(AppDataOutputStream, ANewStreamRemovesOnlyItsFilesTemporariesThatNoLiveStreamHolds) {
  // What killed writers leave: "<name>.tmp-" and six characters, unlocked.
  for (char const* stale : {"stale.dat.tmp-a1B2c3", "stale.dat.tmp-XXXXXX"}) writeFile(appdata(stale), "x");
  // Not temporaries of stale.dat, or no files: left alone.
  std::vector<std::string> const kept = {"stale.dat.tmp-1234567", "stale.dat.tmp-12345", "other.dat.tmp-a1B2c3",
                                         "xstale.dat.tmp-a1B2c3", "stale.dat.tmp-folder", "stale.dat.tmp-linked"};
  // The last two names are left out here because they become a folder and a link below.
  for (std::size_t i = 0; i + 2 < kept.size(); ++i) writeFile(appdata(kept[i]), "x");
  ASSERT_EQ(0, ::mkdir(appdata("stale.dat.tmp-folder").c_str(), 0700));
  // The link points to a temporary that is about to be removed, so it dangles afterwards.
  ASSERT_EQ(0, ::symlink(appdata("stale.dat.tmp-a1B2c3").c_str(), appdata("stale.dat.tmp-linked").c_str()));
  int const named = 2;  // the folder and the link, named like temporaries
  io::AppDataOutputStream live("stale.dat");  // removes the two stale ones
  // The folder, the link and the live stream's own temporary; the two stale files are gone.
  EXPECT_EQ(named + 1, temporariesOf("stale.dat"));
  live.write("live", 4);
  {
    // A second writer leaves the live one's temporary alone.
    io::AppDataOutputStream second("stale.dat");
    // The same three and the second writer's own. Had it removed the live one's file, this would
    // be 3.
    EXPECT_EQ(named + 2, temporariesOf("stale.dat"));
    second.write("second", 6);
  }
  // The second writer committed at the end of its block, so this later commit replaces "second"
  // with "live".
  live.commit();
  EXPECT_EQ("live", readFile(appdata("stale.dat")));
  EXPECT_EQ(named, temporariesOf("stale.dat"));
  for (std::string const& name : kept) {
    struct stat info;
    // lstat looks at the link itself; stat would follow it to the removed file and fail.
    EXPECT_EQ(0, ::lstat(appdata(name).c_str(), &info)) << name;
  }
}

TEST(AppDataOutputStream, TwoWritersOfOneFileNeverMeetInATemporary) {
  writeFile(appdata("shared.dat"), "old");
  testsupport::LogCapture log;
  {
    io::AppDataOutputStream first("shared.dat");
    first.write("first", 5);
    {
      io::AppDataOutputStream second("shared.dat");
      second.write("second", 6);
      EXPECT_EQ(2, temporariesOf("shared.dat"));
    }
    // The inner stream ended first and its whole content is in place while the outer one is still
    // open.
    EXPECT_EQ("second", readFile(appdata("shared.dat")));
    // The outer stream goes on in its own temporary, so its commit yields both of its parts and
    // nothing of the other's. The last commit wins.
    first.write(" and more", 9);
  }
  // Each commit put its own whole file in place; neither failed.
  EXPECT_EQ("first and more", readFile(appdata("shared.dat")));
  EXPECT_TRUE(log.errors().empty());
  EXPECT_EQ(0, temporariesOf("shared.dat"));
}

TEST(AppDataOutputStream, FailedWriteBreaksStreamAndKeepsTarget) {
  writeFile(appdata("broken.dat"), "old");
  {
    // Declared before the stream and so destroyed after it: the stream also ends under the limit.
    testsupport::FileSizeLimitZero limit;
    io::AppDataOutputStream out("broken.dat");
    // 1 << 19 is 524288 bytes, more than stdio buffers, so the failure appears within write and
    // not first at the commit.
    std::vector<char> const big(1 << 19, 'x');
    try {
      out.write(big.data(), static_cast<int>(big.size()));
      FAIL();
    } catch (io::IOException const& e) {
      EXPECT_EQ("Failed to write 524288 bytes to " + appdata("broken.dat"), std::string(e.what()));
    }
    EXPECT_FALSE(out.good());
    try {
      // A broken stream refuses even a single byte, with a message of its own, as a later success
      // would leave a gap in the content.
      out.write("x", 1);
      FAIL();
    } catch (io::IOException const& e) {
      EXPECT_EQ("Writing to " + appdata("broken.dat") + " failed, stream state broken", std::string(e.what()));
    }
  }
  // The destructor of the broken stream discards instead of committing.
  EXPECT_EQ("old", readFile(appdata("broken.dat")));
  EXPECT_EQ(0, temporariesOf("broken.dat"));

  // A later good stream on the name replaces the target.
  {
    io::AppDataOutputStream out("broken.dat");
    out.write("fixed", 5);
  }
  EXPECT_EQ("fixed", readFile(appdata("broken.dat")));
  EXPECT_EQ(0, temporariesOf("broken.dat"));
}

TEST(AppDataOutputStream, FailedFlushIsLoggedAndKeepsTarget) {
  writeFile(appdata("flush.dat"), "old");
  // Lives outside the block because the failure is logged by the stream's destructor.
  testsupport::LogCapture log;
  {
    testsupport::FileSizeLimitZero limit;
    io::AppDataOutputStream out("flush.dat");
    out.write("small", 5);  // stays in the stdio buffer until the commit
  }
  EXPECT_EQ("old", readFile(appdata("flush.dat")));
  std::vector<testsupport::LogCapture::Record> const errors = log.errors();
  // An assertion that leaves the test, since errors[0] is read next.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ("AppDataOutputStream", errors[0].tag);
  EXPECT_EQ("Failed flushing, not saving " + appdata("flush.dat") + ": " + std::strerror(EFBIG), errors[0].message);
  EXPECT_EQ(0, temporariesOf("flush.dat"));
}

TEST(AppDataOutputStream, HostileTemporaryAndFolderAreNeverWrittenThrough) {
  testsupport::TempFolder elsewhere;
  std::string const outside = elsewhere.path() + "/victim";
  struct {
    char const* name;
    std::string planted;  // what a link at "<name>.tmp", a guessable temporary name, points to
  } const links[] = {
      {"link to a file elsewhere", outside},
      {"dangling link", outside + ".missing"},
  };
  for (auto const& c : links) {
    SCOPED_TRACE(c.name);
    writeFile(outside, "theirs");
    // Clears the link of the previous round, as symlink fails on an existing name. In the first
    // round there is nothing to remove, so the result is ignored.
    std::remove(appdata("planted.dat.tmp").c_str());
    ASSERT_EQ(0, ::symlink(c.planted.c_str(), appdata("planted.dat.tmp").c_str()));
    {
      io::AppDataOutputStream out("planted.dat");
      out.write("mine", 4);
    }
    EXPECT_EQ("theirs", readFile(outside));
    // Only for the dangling link: its target must still not exist, since opening through the link
    // could have created it.
    if (c.planted != outside) {
      EXPECT_NE(0, ::access(c.planted.c_str(), F_OK)) << "created through the link";
    }
    EXPECT_EQ("mine", readFile(appdata("planted.dat")));
    struct stat st;
    // lstat finds the planted link even when it dangles, which shows that it was neither replaced
    // nor removed.
    EXPECT_EQ(0, ::lstat(appdata("planted.dat.tmp").c_str(), &st)) << "another's file removed";
  }

  // A plain file stream never writes through a link either.
  ASSERT_EQ(0, ::symlink(outside.c_str(), appdata("linked.bin").c_str()));
  EXPECT_THROW(io::FileOutputStream out(appdata("linked.bin")), io::IOException);
  EXPECT_EQ("theirs", readFile(outside));

  // A data folder that others may write is refused for reading and writing.
  writeFile(appdata("kept.dat"), "kept");
  // Write permission for the group, for others and for both; each alone must be enough for a
  // refusal.
  for (mode_t const mode : {0770, 0707, 0777}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(0, ::chmod(appdata().c_str(), mode));
    testsupport::LogCapture log;
    EXPECT_THROW(io::AppDataOutputStream out("kept.dat"), io::IOException);
    EXPECT_THROW(io::AppDataInputStream in("kept.dat"), io::IOException);
    // Put back before the results are checked, because a failing assertion would leave the folder
    // in a state that every later stream refuses.
    ASSERT_EQ(0, ::chmod(appdata().c_str(), 0700));
    std::vector<testsupport::LogCapture::Record> const errors = log.errors();
    // One error from the output stream and one from the input stream.
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(0u, errors[0].message.find("Refusing data folder " + appdata())) << errors[0].message;
  }
  EXPECT_EQ("kept", readFile(appdata("kept.dat")));
}

TEST(AppDataOutputStream, FailedRenameIsLoggedAndKeepsTarget) {
  // A file cannot be renamed over a folder, so writing succeeds and only the last step of the
  // commit fails.
  ASSERT_EQ(0, ::mkdir(appdata("taken").c_str(), 0700));
  writeFile(appdata("taken/inside"), "x");
  testsupport::LogCapture log;
  {
    io::AppDataOutputStream out("taken");
    out.write("data", 4);
  }
  std::vector<testsupport::LogCapture::Record> const errors = log.errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("AppDataOutputStream", errors[0].tag);
  EXPECT_EQ("Failed renaming, not saving " + appdata("taken") + ": " + std::strerror(EISDIR), errors[0].message);
  EXPECT_EQ("x", readFile(appdata("taken/inside")));
  EXPECT_EQ(0, temporariesOf("taken"));
}

TEST(AppDataOutputStream, MissingFolderFailsToOpen) {
  try {
    io::AppDataOutputStream out("nowhere/file.dat");
    FAIL();
  } catch (io::IOException const& e) {
    // The message names the target that was asked for, not the temporary that could not be
    // created.
    EXPECT_EQ("Failed to open " + appdata("nowhere/file.dat") + " for writing, with errno 2 (" +
                  std::strerror(ENOENT) + ")",
              std::string(e.what()));
  }
}

TEST(AppDataOutputStream, TemporaryMeetsNoOtherFileAndCommitOrDiscardEndTheStream) {
  // What a fixed temporary name would clobber: a neighbour named like it.
  writeFile(appdata("asset.tmp"), "neighbour");
  writeFile(appdata("asset"), "old");
  {
    io::AppDataOutputStream out("asset");
    out.write("new", 3);
    out.discard();
    // Discarding twice is allowed, while writing after it throws. The destructor then has nothing
    // to commit, so "old" stays.
    out.discard();
    EXPECT_THROW(out.write("x", 1), io::IOException);
  }
  EXPECT_EQ("old", readFile(appdata("asset")));
  {
    io::AppDataOutputStream out("asset");
    out.write("new", 3);
    out.commit();
    EXPECT_EQ("new", readFile(appdata("asset")));
    // A second commit throws, unlike a second discard: the first one has ended the stream.
    EXPECT_THROW(out.commit(), io::IOException);
  }
  EXPECT_EQ("new", readFile(appdata("asset")));
  EXPECT_EQ("neighbour", readFile(appdata("asset.tmp")));
  int left = 0;
  for (auto const& entry : std::filesystem::directory_iterator(appdata()))
    left += entry.path().filename().string().compare(0, 5, "asset") == 0;
  // Just "asset" and "asset.tmp"; a forgotten temporary would begin with the same five letters and
  // raise the count.
  EXPECT_EQ(2, left);

  // A failed commit throws, keeps the target and leaves no temporary.
  ASSERT_EQ(0, ::mkdir(appdata("occupied").c_str(), 0700));
  {
    io::AppDataOutputStream out("occupied");
    out.write("data", 4);
    // An explicit commit reports failure by throwing, where the destructor only logs it.
    EXPECT_THROW(out.commit(), io::IOException);
  }
  EXPECT_EQ(0, temporariesOf("occupied"));
}

}  // namespace
