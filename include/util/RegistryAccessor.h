#pragma once

// SDK-internal: games do not include this header.

#include <optional>

#include "io/AppDataFileLock.h"
#include "lang/Mutex.h"
#include "util/JSON.h"

namespace util {

// Scoped access to the process-wide persistent registry: one JSON object of named
// sections, kept encrypted in "tarvix.registry" in the application data folder.
//
// An accessor holds the registry's recursive lock for its whole life, so other
// threads wait while one lives and a thread may nest accessors. The outermost
// accessor reloads the document from the file when it starts (a missing or
// corrupt file gives an empty object; the file is replaced whole, so a read
// without the file's lock sees one whole version) and tries to take the file's
// io::AppDataFileLock, so that other processes on the folder wait too. It waits
// for that lock at most VNT_FILE_LOCK_HOST_WAIT_MS, or VNT_FILE_LOCK_WAIT_MS on a
// worker thread of lang::workers (taken there before the registry's own lock, so
// that no other thread of the process waits behind the file).
//
// Every accessor, nested ones included, writes the whole document back when it
// ends if the document no longer reads as the file holds it; an accessor that
// only read writes nothing. A change that cannot be written (no file lock, an
// unreadable file, a failed write) is kept in memory with a WARNING: every later
// load lays it over what the file then holds, so the change is seen, and the first
// accessor that holds the lock writes it, merged value by value with what other
// processes wrote; at the latest at normal process end, which waits for the lock
// as a worker does.
//
// Keep an accessor for one short piece of work, never keep registry() beyond it,
// and never wait for another thread that needs the registry while holding one.
class RegistryAccessor {
 public:
  RegistryAccessor();
  // Writes the file when the document changed; never throws (failures are
  // logged, and a change that cannot be written now is kept, see above).
  ~RegistryAccessor();
  RegistryAccessor(RegistryAccessor const&) = delete;
  RegistryAccessor& operator=(RegistryAccessor const&) = delete;

  // The shared document, valid while this accessor lives.
  JSON& registry();

  // Writes the document now, as the end would; whether the file holds it
  // afterwards (false: no file lock, an unreadable file, or a failed write such
  // as on a full disk, logged as at the end; the change is kept for a later
  // write). For records that must not be relied on unless stored; the end writes
  // again only what changed since.
  bool write();

  // Whether this process holds the file's lock now: other processes on the
  // folder wait, the document was loaded under it, and a change is written; so
  // this accessor's read, change and write are one step for every process.
  bool holdsFileLock() const;

 private:
  // Set before the registry's lock is taken, for an outermost accessor of a
  // worker only: the file's lock it waited for, or why it has none.
  std::optional<io::FileLockAttempt> m_fileLock;
  lang::Mutex::Lock m_lock;
};

}  // namespace util
