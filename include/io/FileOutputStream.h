#pragma once

#include <string>

#include "io/OutputStream.h"
#include "lang/Ptr.h"

namespace io {

// Writes a file through the C standard I/O functions: an existing file is cut to
// zero length, a missing one is created private to the user (its folder must
// exist); a symbolic link at the path is refused, never written through. The
// destructor closes the file without syncing it. Failures throw io::IOException.
class FileOutputStream : public OutputStream {
 public:
  class Impl;

  explicit FileOutputStream(std::string const& path);
  ~FileOutputStream() override;

  void write(void const* data, int size) override;
  // The normalised path.
  std::string toString() const override;

  // The current working directory, normalised ("" when it cannot be read).
  static std::string path();

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace io
