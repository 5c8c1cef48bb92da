/*
 * Forwards each stream operation to another stream, and drains streams into vectors or strings.
 * The target is either shared through m_embedded or borrowed through m_target, and a borrowed one
 * wins. Streams that hold their own data override the operations instead.
 */
#include "io/InputStream.h"

namespace io {

// Sets no target, so a subclass built this way must override every operation it lets callers use.
InputStream::InputStream() : m_target(nullptr) {}

InputStream::InputStream(lang::Ptr<InputStream> embedded) : m_embedded(embedded), m_target(nullptr) {}

// Borrows embedded, which must outlive this stream. C++ treats this signature as a copy
// constructor, so copying a non-const InputStream wraps the original.
InputStream::InputStream(InputStream& embedded) : lang::Object(), m_target(&embedded) {}

InputStream::~InputStream() = default;

InputStream& InputStream::getEmbeddedStream() const { return m_target ? *m_target : *m_embedded; }

int InputStream::read(void* data, int size) { return getEmbeddedStream().read(data, size); }

int InputStream::skip(int count) { return getEmbeddedStream().skip(count); }

bool InputStream::seek(int offset, SeekMode mode) { return getEmbeddedStream().seek(offset, mode); }

int InputStream::available() const { return getEmbeddedStream().available(); }

std::string InputStream::toString() const { return getEmbeddedStream().toString(); }

std::vector<unsigned char> toVector(InputStream& stream) {
  std::vector<unsigned char> bytes;
  int const size = stream.available();
  // A negative count means the length is unknown, so chunks are read until one comes back short.
  // For 2500 bytes the reads give 1024, 1024 and 452, and the last resize cuts 3072 to 2500.
  if (size < 0) {
    int const chunk = 1024;
    int got = 0;
    size_t old = 0;
    do {
      old = bytes.size();
      bytes.resize(old + chunk);
      got = stream.read(bytes.data() + old, chunk);
    } while (got == chunk);
    bytes.resize(old + (got > 0 ? got : 0));
  } else if (size > 0) {
    // A read may return less than asked (a file shrunk meanwhile): only what was
    // read is kept, never the unfilled rest of the buffer.
    bytes.resize(size);
    int filled = 0;
    while (filled < size) {
      int const got = stream.read(bytes.data() + filled, size - filled);
      if (got <= 0) break;
      filled += got;
    }
    bytes.resize(static_cast<size_t>(filled));
  }
  return bytes;
}

std::string toString(InputStream& stream) {
  std::vector<unsigned char> const bytes = toVector(stream);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace io
