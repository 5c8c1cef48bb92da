#pragma once

#include <memory>
#include <string>

namespace io {

class FileLockAttempt;

// An exclusive lock on a file named relative to the application data folder,
// between processes and between threads of one process: an advisory lock on
// "<name>.lock" beside the file (created private on first use and left in place,
// since removing it would let two writers lock two different files). Writers
// that read a file, change it and write it back hold this lock across the three
// steps, so a second process on the same folder neither loses their change nor
// has its own lost.
//
// The lock belongs to the object, not to the thread: a second lock on the same
// name waits even on the thread that holds the first. The system releases it
// when the process ends, however it ends.
class AppDataFileLock {
 public:
  // Waits for the lock at most VNT_FILE_LOCK_WAIT_MS; throws IOException when the
  // lock file cannot be opened (it must be a regular file; a link, folder or FIFO
  // in its place is refused at once, naming it) or the wait runs out.
  explicit AppDataFileLock(std::string const& name);
  ~AppDataFileLock();
  AppDataFileLock(AppDataFileLock const&) = delete;
  AppDataFileLock& operator=(AppDataFileLock const&) = delete;

  // The lock if it is free now, without waiting; null when another holder has
  // it. Throws IOException when the lock file cannot be opened.
  static std::unique_ptr<AppDataFileLock> tryLock(std::string const& name);
  // The lock, waiting for it at most `waitMilliseconds`; null when the wait ran
  // out. Throws IOException when the lock file cannot be opened.
  static std::unique_ptr<AppDataFileLock> tryLockFor(std::string const& name, long waitMilliseconds);

  // Deletes the lock file; the lock is held until the object goes. Safe at any
  // time, under no other lock: every lock is checked after it is taken to be that
  // of the file the name has then, so a waiter that opened the deleted file
  // before it went does not take its lock but that of the file made anew.
  void removeFile();

 private:
  friend class FileLockAttempt;
  AppDataFileLock(int handle, std::string const& path);

  int m_handle;
  std::string m_path;
};

// The lock of a file, or why it could not be had: for a holder that goes on
// without it (reading needs no lock) and, when it comes to write, must know
// whether it may and what to report when not. Movable; releases the lock with
// the object.
class FileLockAttempt {
 public:
  // Nothing tried: no lock, no reason.
  FileLockAttempt() = default;

  // The lock of `name` (as AppDataFileLock's), waiting for it at most
  // `waitMilliseconds`. Never throws: a lock file that cannot be opened, a wait
  // that runs out or any other failure is the reason.
  static FileLockAttempt within(std::string const& name, long waitMilliseconds);

  bool locked() const { return m_lock != nullptr; }
  // Why there is no lock; empty when locked or nothing was tried.
  std::string const& reason() const { return m_reason; }
  // Releases the lock, if held, and forgets the reason.
  void release();

 private:
  std::unique_ptr<AppDataFileLock> m_lock;
  std::string m_reason;
};

}  // namespace io
