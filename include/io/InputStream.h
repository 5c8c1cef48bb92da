#pragma once

#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace io {

// Byte source of the file and network layer. Sizes and positions are int: streams
// of 2 GiB or more are not supported.
//
// A stream built on another one (the embedded stream) forwards every operation to
// it and is a transparent wrapper; the concrete streams override every operation
// and have no embedded stream.
class InputStream : public lang::Object {
 public:
  // Passed unchanged to the C library as `whence`.
  enum SeekMode { SEEK_FROM_BEGIN = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

  InputStream();
  // Forwards to `embedded`, keeping it alive.
  explicit InputStream(lang::Ptr<InputStream> embedded);
  // Forwards to `embedded` without owning it.
  explicit InputStream(InputStream& embedded);
  // Streams hold files and positions: not copyable.
  InputStream(InputStream const&) = delete;
  InputStream& operator=(InputStream const&) = delete;
  ~InputStream() override;

  // Reads up to `size` bytes into `data`; returns how many were read (0 at the end).
  virtual int read(void* data, int size);
  // Skips up to `count` bytes; returns how many were skipped.
  virtual int skip(int count);
  // True on success.
  virtual bool seek(int offset, SeekMode mode);
  // Bytes still to read; negative when the stream cannot tell.
  virtual int available() const;
  // Describes the stream (for files: the path).
  virtual std::string toString() const;

  // The stream that the base operations go to; asserts that there is one.
  InputStream& getEmbeddedStream() const;

 private:
  lang::Ptr<InputStream> m_embedded;
  InputStream* m_target;
};

// Everything from the stream's current position to its end. A stream of known size
// is read with one call; one that cannot tell its size in 1024-byte steps.
std::vector<unsigned char> toVector(InputStream& stream);
// As toVector, as one byte string (zero bytes included).
std::string toString(InputStream& stream);

}  // namespace io
