#include "analytics/LogFileFormat.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "analytics/GzipStreams.h"
#include "vnt/BuildSettings.h"

namespace vnt {
namespace analytics {

std::string compressMessage(google::protobuf::MessageLite const& message) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream out(&bytes);
    GzipOutputStream gzip(&out, GzipOutputStream::GZIP, 9);
    {
      google::protobuf::io::CodedOutputStream coded(&gzip);
      message.SerializeToCodedStream(&coded);
    }
    gzip.Close();
  }
  return bytes;
}

bool decompressStoredLogs(google::protobuf::io::ZeroCopyInputStream* compressed, StoredLogs& logs,
                          std::size_t bound) {
  GzipInputStream gzip(compressed);
  bool parsed;
  {
    google::protobuf::io::CodedInputStream coded(&gzip);
    // Inflated bytes are bounded: past the bound the file reads as damaged.
    coded.SetTotalBytesLimit(static_cast<int>(bound));
    // The partial form: a missing required field is for the caller to mend, not
    // for the runtime to report.
    parsed = logs.MergePartialFromCodedStream(&coded);
    // An entry that ends right on the bound leaves the parse looking complete.
    if (coded.BytesUntilTotalBytesLimit() <= 0) parsed = false;
  }
  if (parsed && !gzip.error()) return true;
  // A parse cut short can leave the start of an unknown field behind, which would
  // make the file unreadable once written again: unknown fields of a damaged file go.
  logs.mutable_unknown_fields()->clear();
  for (EventLog& log : *logs.mutable_eventlogs()) {
    log.mutable_unknown_fields()->clear();
    for (Event& event : *log.mutable_events()) {
      event.mutable_unknown_fields()->clear();
      for (Parameter& parameter : *event.mutable_parameters()) parameter.mutable_unknown_fields()->clear();
    }
  }
  return false;
}

namespace {

template <typename Field, typename Incomplete>
int dropFrom(Field& field, Incomplete incomplete) {
  int dropped = 0;
  for (int i = field.size() - 1; i >= 0; --i) {
    if (incomplete(*field.Mutable(i))) {
      field.DeleteSubrange(i, 1);
      ++dropped;
    }
  }
  return dropped;
}

}  // namespace

int dropIncompleteEntries(StoredLogs& logs) {
  int dropped = 0;
  dropped += dropFrom(*logs.mutable_eventlogs(), [&dropped](EventLog& log) {
    if (!log.has_identitytoken()) return true;
    dropped += dropFrom(*log.mutable_events(), [&dropped](Event& event) {
      if (!event.has_type() || !event.has_timestamp()) return true;
      dropped += dropFrom(*event.mutable_parameters(),
                          [](Parameter& parameter) { return !parameter.has_key() || !parameter.has_value(); });
      return false;
    });
    return false;
  });
  return dropped;
}

}  // namespace analytics
}  // namespace vnt
