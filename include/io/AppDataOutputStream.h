#pragma once

#include <string>

#include "io/OutputStream.h"
#include "lang/Ptr.h"

namespace io {

// Crash-safe writer of a file named relative to the application data folder (one
// leading '/' of the name is ignored). The bytes go to the name plus ".tmp" (or,
// with a unique temporary, to a new file the stream creates exclusively beside the
// target); when the stream is destroyed or committed, that file is flushed, synced
// and closed and only then renamed over the target in one step, so readers see
// either the old or the whole new file. A failed write breaks the stream for good: later writes throw and the
// target is left untouched. Commit failures are logged (tag "AppDataOutputStream",
// priority 1), never thrown. Two streams on the same name must not be open at once.
class AppDataOutputStream : public OutputStream {
 public:
  class Impl;

  // Creates the temporary file anew, private to the user, after removing any file
  // or link left at its name; its folder must exist and be private to the user.
  explicit AppDataOutputStream(std::string const& name);
  // With `uniqueTemporary`, the temporary file gets a name of its own, created
  // exclusively (never an existing file or link), so it can meet no other file.
  AppDataOutputStream(std::string const& name, bool uniqueTemporary);
  // Commits the file, unless commit() or discard() ended the stream.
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
  // The full path of the target (without ".tmp").
  std::string toString() const override;

  // The application data folder at the time of the call.
  static std::string path();

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace io
