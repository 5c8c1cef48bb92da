// Received storage values: arbitrary bytes as a compressed value and as an
// "SDKv2" text. Either a value of exactly the declared length comes out or a
// vnt::Exception; nothing else may escape, crash or read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Compression.h"
#include "storage/StorageImpl.h"
#include "vnt/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const bytes(reinterpret_cast<char const*>(data), size);
  try {
    std::string const out = vnt::Compression::uncompress(bytes);
    unsigned long long declared = 0;
    for (int i = 7; i >= 0; --i) declared = (declared << 8) | static_cast<unsigned char>(bytes[5 + i]);
    if (out.size() != declared || declared > vnt::compress_max_size) std::abort();
  } catch (vnt::Exception const&) {
  }
  try {
    vnt::Storage::Impl::revertStorageUploadMode(bytes, "SDKv2");
  } catch (vnt::Exception const& e) {
    if (e.getStatus() != -2) std::abort();
  }
  if (vnt::Storage::Impl::revertStorageUploadMode(bytes, "SDKv1") != bytes) std::abort();
  return 0;
}
