#pragma once

#include <string>

#include "io/InputStream.h"
#include "lang/Ptr.h"

namespace io {

// Reads a file through the C standard I/O functions. The path is normalised by
// io::PathName; the file is open from construction to destruction. Failures throw
// io::IOException.
class FileInputStream : public InputStream {
 public:
  class Impl;

  // Throws when the path ends in a separator or the file cannot be opened.
  explicit FileInputStream(std::string const& path);
  ~FileInputStream() override;

  // Returns less than `size` only at the end of the file.
  int read(void* data, int size) override;
  // Moves the position by `count` (past the end too) and returns `count`.
  int skip(int count) override;
  // Reports failure only by its result.
  bool seek(int offset, SeekMode mode) override;
  int available() const override;
  // The normalised path.
  std::string toString() const override;

  // The current working directory, normalised ("" when it cannot be read).
  static std::string path();

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace io
