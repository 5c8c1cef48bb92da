#include "io/InputStream.h"

namespace io {

InputStream::~InputStream() = default;

std::vector<unsigned char> toVector(InputStream& stream) {
  std::vector<unsigned char> bytes;
  int const size = stream.available();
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
    bytes.resize(size);
    stream.read(bytes.data(), size);
  }
  return bytes;
}

std::string toString(InputStream& stream) {
  std::vector<unsigned char> const bytes = toVector(stream);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace io
