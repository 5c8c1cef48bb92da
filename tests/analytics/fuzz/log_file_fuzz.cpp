// Arbitrary bytes as the analytics log file: read as far as they go, mended and
// written again; what is written must parse back whole and unchanged.

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analytics/LogFileFormat.h"
#include "analytics/analyticsevents.pb.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  vnt::analytics::StoredLogs logs;
  {
    google::protobuf::io::ArrayInputStream input(data, static_cast<int>(size), 61);
    vnt::analytics::decompressStoredLogs(&input, logs);
  }
  vnt::analytics::dropIncompleteEntries(logs);
  if (!logs.IsInitialized()) std::abort();
  std::string const written = vnt::analytics::compressMessage(logs);
  vnt::analytics::StoredLogs again;
  google::protobuf::io::ArrayInputStream input(written.data(), static_cast<int>(written.size()));
  if (!vnt::analytics::decompressStoredLogs(&input, again)) std::abort();
  if (again.SerializeAsString() != logs.SerializeAsString()) std::abort();
  return 0;
}
