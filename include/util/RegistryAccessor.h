#pragma once

// SDK-internal: games do not include this header.

#include "lang/Mutex.h"
#include "util/JSON.h"

namespace util {

// Scoped access to the process-wide persistent registry: one JSON object of named
// sections, kept encrypted in "tarvix.registry" in the application data folder.
//
// An accessor holds the registry's recursive lock for its whole life, so other
// threads wait while one lives and a thread may nest accessors. The outermost
// accessor also holds the file's io::AppDataFileLock, so other processes on the
// folder wait too, and reloads the document from the file when it starts (a
// missing or corrupt file gives an empty object). Every accessor, nested ones
// included, writes the whole document back when it ends if the document no
// longer reads as the file holds it; an accessor that only read writes nothing.
// Keep an accessor for one short piece of work, never keep registry() beyond it,
// and never wait for another thread that needs the registry while holding one.
class RegistryAccessor {
 public:
  RegistryAccessor();
  // Writes the file when the document changed; never throws (failures are
  // logged, and a change made without the file's lock is not written).
  ~RegistryAccessor();
  RegistryAccessor(RegistryAccessor const&) = delete;
  RegistryAccessor& operator=(RegistryAccessor const&) = delete;

  // The shared document, valid while this accessor lives.
  JSON& registry();

  // Writes the document now, as the end would; whether the file holds it
  // afterwards (false: no file lock, an unreadable file, or a failed write such
  // as on a full disk, logged as at the end). For records that must not be
  // relied on unless stored; the end writes again only what changed since.
  bool write();

  // Whether this process holds the file's lock now: other processes on the
  // folder wait, and a change is written.
  bool holdsFileLock() const;

 private:
  lang::Mutex::Lock m_lock;
};

}  // namespace util
