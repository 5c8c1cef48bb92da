#pragma once

#include <string>

#include "io/InputStream.h"
#include "lang/Ptr.h"

namespace io {

// Reads a file named relative to the application data folder (one leading '/' of
// the name is ignored). A missing file throws io::IOException.
class AppDataInputStream : public InputStream {
 public:
  class Impl;

  explicit AppDataInputStream(std::string const& name);
  ~AppDataInputStream() override;

  int read(void* data, int size) override;
  int skip(int count) override;
  bool seek(int offset, SeekMode mode) override;
  int available() const override;
  // The full path.
  std::string toString() const override;

  // The application data folder at the time of the call.
  static std::string path();

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace io
