#pragma once

#include <string>
#include <vector>

#include "lang/Object.h"

namespace io {

// Byte source of the file and network layer. Sizes and positions are int: streams
// of 2 GiB or more are not supported.
class InputStream : public lang::Object {
 public:
  // Passed unchanged to the C library as `whence`.
  enum SeekMode { SEEK_FROM_BEGIN = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

  ~InputStream() override;

  // Reads up to `size` bytes into `data`; returns how many were read (0 at the end).
  virtual int read(void* data, int size) = 0;
  // Skips up to `count` bytes; returns how many were skipped.
  virtual int skip(int count) = 0;
  virtual bool seek(int offset, SeekMode mode) = 0;
  // Bytes still to read; negative when the stream cannot tell.
  virtual int available() const = 0;
  // Describes the stream (for files: the path).
  virtual std::string toString() const = 0;
};

// Everything from the stream's current position to its end. A stream of known size
// is read with one call; one that cannot tell its size in 1024-byte steps.
std::vector<unsigned char> toVector(InputStream& stream);
// As toVector, as one byte string (zero bytes included).
std::string toString(InputStream& stream);

}  // namespace io
