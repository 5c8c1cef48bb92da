#pragma once

// SDK-internal: games do not include this header.

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <string>

#include "analytics/analyticsevents.pb.h"
#include "vnt/BuildSettings.h"

namespace vnt {
namespace analytics {

// The message's encoding in a gzip stream at level 9: the log file's content and
// the upload body. The message must be initialised.
std::string compressMessage(google::protobuf::MessageLite const& message);

// Merges the StoredLogs read from gzip- or zlib-framed bytes into `logs`. Damaged
// or truncated input keeps what decoded before the damage, without unknown fields;
// false then. Input that inflates to `bound` bytes or more is damaged there.
bool decompressStoredLogs(google::protobuf::io::ZeroCopyInputStream* compressed, StoredLogs& logs,
                          std::size_t bound = VNT_ANALYTICS_LOG_MAX_BYTES);

// Removes every parameter, event and log that lacks a required field (what a
// damaged file leaves), so the logs can be written again; how many went.
int dropIncompleteEntries(StoredLogs& logs);

}  // namespace analytics
}  // namespace vnt
