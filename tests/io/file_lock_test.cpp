#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "io/AppDataFileLock.h"
#include "io/FolderRoots.h"
#include "io/IOException.h"
#include "source/io/posix/PrivateFile.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::appdata;

// The message of the IOException that `lock` throws; "" when it throws none.
template <class Lock>
std::string failureOf(Lock lock) {
  try {
    lock();
  } catch (io::IOException const& e) {
    return e.what();
  }
  return "";
}

TEST(AppDataFileLock, HeldLockKeepsEveryOtherOpenOfItWaitingEvenInThisProcess) {
  std::string const lockFile = appdata("data.bin.lock");
  {
    io::AppDataFileLock held("data.bin");
    struct stat info;
    ASSERT_EQ(0, ::stat(lockFile.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ("Timed out waiting for the lock " + lockFile,
              failureOf([&] { io::detail::lockExclusive(lockFile, 30); }));
    // Another file's lock is free.
    io::AppDataFileLock other("other.bin");
  }
  int const handle = io::detail::lockExclusive(lockFile, 30);
  io::detail::unlock(handle);
  // Left in place: a writer that removed it could lock a file another one no longer sees.
  EXPECT_EQ(0, ::access(lockFile.c_str(), F_OK));
}

TEST(AppDataFileLock, TryLockTakesOnlyAFreeLockAndItsFileCanBeRemoved) {
  std::string const lockFile = appdata("claim.lock");
  std::unique_ptr<io::AppDataFileLock> held = io::AppDataFileLock::tryLock("claim");
  ASSERT_TRUE(held);
  // Held by another open, in this process as in another one: no wait, no lock.
  auto const start = std::chrono::steady_clock::now();
  EXPECT_FALSE(io::AppDataFileLock::tryLock("claim"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ("Failed to open " + appdata("missing/claim.lock") + " for locking, with errno 2 (" +
                std::strerror(ENOENT) + ")",
            failureOf([] { io::AppDataFileLock::tryLock("missing/claim"); }));

  held->removeFile();
  EXPECT_NE(0, ::access(lockFile.c_str(), F_OK));
  held.reset();
  EXPECT_TRUE(io::AppDataFileLock::tryLock("claim"));
}

TEST(AppDataFileLock, LockFileThatCannotBeOpenedSafelyIsRefusedAtOnceByName) {
  std::string const outside = appdata("target");
  ASSERT_EQ(0, ::symlink(outside.c_str(), appdata("linked.bin.lock").c_str()));
  ASSERT_EQ(0, ::mkfifo(appdata("fifo.bin.lock").c_str(), 0600));
  ASSERT_EQ(0, ::mkdir(appdata("folder.bin.lock").c_str(), 0700));
  struct {
    char const* name;
    std::string expected;
  } const cases[] = {
      {"missing/file.bin", "Failed to open " + appdata("missing/file.bin.lock") + " for locking, with errno 2 (" +
                               std::strerror(ENOENT) + ")"},
      {"linked.bin", "Failed to open " + appdata("linked.bin.lock") + " for locking, with errno " +
                         std::to_string(ELOOP) + " (" + std::strerror(ELOOP) + ")"},
      // A FIFO would block its open for good: never waited on.
      {"fifo.bin", "Failed to open " + appdata("fifo.bin.lock") + " for locking: it is no regular file"},
      {"folder.bin", "Failed to open " + appdata("folder.bin.lock") + " for locking, with errno " +
                         std::to_string(EISDIR) + " (" + std::strerror(EISDIR) + ")"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.expected, failureOf([&] { io::AppDataFileLock lock(c.name); }));
    EXPECT_EQ(c.expected, failureOf([&] { io::AppDataFileLock::tryLock(c.name); }));
    EXPECT_EQ(c.expected, failureOf([&] { io::AppDataFileLock::tryLockFor(c.name, 60000); }));
    // Refused, not waited for (the waits above would take a minute).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
  EXPECT_NE(0, ::access(outside.c_str(), F_OK)) << "created through the link";

  // In a folder others may write, the lock could be swapped under its holder.
  ASSERT_EQ(0, ::chmod(appdata().c_str(), 0770));
  testsupport::LogCapture log;
  EXPECT_EQ("Data folder " + appdata() + " is not private", failureOf([] { io::AppDataFileLock lock("data.bin"); }));
  ASSERT_EQ(0, ::chmod(appdata().c_str(), 0700));
}

TEST(AppDataFileLock, TryLockForWaitsBoundedAndTakesAFreedLock) {
  std::unique_ptr<io::AppDataFileLock> held = io::AppDataFileLock::tryLock("bounded.bin");
  ASSERT_TRUE(held);
  auto const start = std::chrono::steady_clock::now();
  EXPECT_FALSE(io::AppDataFileLock::tryLockFor("bounded.bin", 20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  held.reset();
  EXPECT_TRUE(io::AppDataFileLock::tryLockFor("bounded.bin", 0));
}

// The lock or why not, never thrown: a held lock past the wait and a lock file
// that cannot be opened each name the lock file; a freed lock is taken.
TEST(FileLockAttempt, HoldsTheLockOrCarriesWhyNot) {
  std::string const lockFile = appdata("attempt.bin.lock");
  {
    io::FileLockAttempt const held = io::FileLockAttempt::within("attempt.bin", 0);
    ASSERT_TRUE(held.locked());
    EXPECT_EQ("", held.reason());
    io::FileLockAttempt const waited = io::FileLockAttempt::within("attempt.bin", 20);
    EXPECT_FALSE(waited.locked());
    EXPECT_EQ("Timed out waiting for the lock " + lockFile, waited.reason());
  }
  io::FileLockAttempt const missing = io::FileLockAttempt::within("missing/attempt.bin", 0);
  EXPECT_FALSE(missing.locked());
  EXPECT_EQ("Failed to open " + appdata("missing/attempt.bin.lock") + " for locking, with errno 2 (" +
                std::strerror(ENOENT) + ")",
            missing.reason());

  io::FileLockAttempt taken = io::FileLockAttempt::within("attempt.bin", 0);
  ASSERT_TRUE(taken.locked());
  EXPECT_FALSE(io::FileLockAttempt::within("attempt.bin", 0).locked());
  taken.release();
  EXPECT_FALSE(taken.locked());
  EXPECT_TRUE(io::FileLockAttempt::within("attempt.bin", 0).locked());
}

}  // namespace
