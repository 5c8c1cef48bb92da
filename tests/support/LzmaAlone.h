#pragma once

// Decodes the .lzma format (5 property bytes, 64-bit length, LZMA stream) with
// liblzma, independently of the SDK's own LZMA code. Link LibLZMA::LibLZMA.

#include <lzma.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// False when the bytes are not a whole .lzma value.
inline bool lzmaAloneDecode(std::string const& bytes, std::string& plain) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return false;
  std::vector<uint8_t> out(1 << 16);
  stream.next_in = reinterpret_cast<uint8_t const*>(bytes.data());
  stream.avail_in = bytes.size();
  plain.clear();
  lzma_ret result;
  do {
    stream.next_out = out.data();
    stream.avail_out = out.size();
    result = lzma_code(&stream, LZMA_FINISH);
    plain.append(reinterpret_cast<char const*>(out.data()), out.size() - stream.avail_out);
  } while (result == LZMA_OK);
  lzma_end(&stream);
  return result == LZMA_STREAM_END && stream.avail_in == 0;
}

}  // namespace testsupport
