#pragma once

#include <string>

#include "io/OutputStream.h"
#include "lang/Ptr.h"

namespace io {

// Crash-safe writer of a file named relative to the application data folder (one
// leading '/' of the name is ignored). The bytes go to a temporary file of the
// stream's own beside the target (the name, ".tmp-" and six random characters,
// created exclusively: never an existing file or link); when the stream is
// destroyed or committed, that file is flushed, synced and closed and only then
// renamed over the target in one step, so readers see either the old or the whole
// new file, and two writers of one file never meet in a temporary. A stream
// destroyed by an exception leaving its scope discards instead: what it holds
// may be cut short, so its writer needs no guard of its own. A failed write
// breaks the stream for good: later writes throw, and its end leaves the target
// untouched and removes the temporary. Commit failures are logged (tag "AppDataOutputStream",
// priority 1), never thrown by the destructor. Two streams on one name each
// replace the whole file; writers that change part of a file hold its
// io::AppDataFileLock.
class AppDataOutputStream : public OutputStream {
 public:
  class Impl;

  // Creates the temporary file, private to the user; the folder must exist and
  // be private to the user.
  explicit AppDataOutputStream(std::string const& name);
  // Commits the file, unless commit() or discard() ended the stream; discards it
  // when destroyed while an exception thrown since its construction unwinds.
  ~AppDataOutputStream() override;

  // Commits now; throws IOException when a step fails (the target is then left
  // as it was and the temporary removed). The stream takes no writes afterwards.
  void commit();
  // Ends the stream without touching the target: the temporary file is removed.
  // Idempotent.
  void discard();

  void write(void const* data, int size) override;
  // False once a write has failed.
  bool good() const;
  // The full path of the target.
  std::string toString() const override;

  // The application data folder at the time of the call.
  static std::string path();

 private:
  lang::Ptr<Impl> m_impl;
  // Exceptions in flight at construction: more at destruction mean unwinding.
  int m_uncaught;
};

}  // namespace io
