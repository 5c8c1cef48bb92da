#pragma once

// SDK-internal: games do not include this header.

#include <cstddef>
#include <string>

namespace vnt {

// Bytes in front of the LZMA stream: the 5 encoder property bytes, then the
// uncompressed length as an unsigned 64-bit little-endian number (the header of
// .lzma files).
constexpr std::size_t compress_header_size = 13;
// The largest uncompressed length uncompress accepts (64 MiB).
constexpr unsigned long long compress_max_size = 64ull << 20;

// LZMA with a 16 KiB dictionary and the encoder's default settings otherwise
// (lc 3, lp 0, pb 2, level 5), the stream closed by an end marker. Stateless;
// safe from any thread.
class Compression {
 public:
  // Throws vnt::Exception for data longer than compress_max_size, which could
  // never be read back, and when the encoder fails (out of memory).
  static std::string compress(std::string const& data);
  // Throws vnt::Exception for anything but a whole, well-formed value: shorter
  // than the header, a declared length above compress_max_size, or a stream that
  // does not decode to exactly the declared length.
  static std::string uncompress(std::string const& data);
};

}  // namespace vnt
