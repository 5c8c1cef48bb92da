#pragma once

#include <string>
#include <vector>

#include "io/InputStream.h"

namespace io {

// Reads from a byte buffer of its own, filled from memory or by draining another
// stream. Can be refilled any number of times with reset().
class ByteArrayInputStream : public InputStream {
 public:
  ByteArrayInputStream();
  ByteArrayInputStream(void const* data, int size);
  // Drains `source` (left at its end) and describes itself as the source does.
  explicit ByteArrayInputStream(InputStream& source);
  ~ByteArrayInputStream() override;

  // Resizes the buffer to `size` bytes (zero-filled, or copied from `data` when it is
  // not null) and rewinds; the description stays.
  void reset(void const* data, int size);
  // First byte, or null when the buffer is empty.
  unsigned char* data();

  int read(void* data, int size) override;
  int skip(int count) override;
  // Clamps the target position into the buffer; always succeeds.
  bool seek(int offset, SeekMode mode) override;
  int available() const override;
  std::string toString() const override;

 private:
  std::vector<unsigned char> m_data;
  std::string m_description;
  int m_index;
};

}  // namespace io
