// The analytics collector: "/collector/1.0/events".

#include "support/cloud/CollectorService.h"

#include <zlib.h>

#include "support/cloud/TestCloud.h"

namespace testcloud {

namespace {

// Gunzips `bytes`; false for anything but one whole gzip stream.
bool gunzip(std::string const& bytes, std::string& out) {
  z_stream zs{};
  // 15 is the largest window and the added 16 makes zlib accept only a gzip header, so a bare zlib
  // stream fails.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  char buffer[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    result = inflate(&zs, Z_NO_FLUSH);
    // Only the part of the buffer that inflate filled is appended; output larger than the buffer
    // takes several turns.
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (result == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  // A truncated or empty body never reaches Z_STREAM_END, and bytes after the stream's end leave
  // avail_in above 0, so both are refused.
  return result == Z_STREAM_END && zs.avail_in == 0;
}

}  // namespace

void CollectorServiceState::add(CollectedLog const& log) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logs.push_back(log);
}

std::vector<CollectedLog> CollectorServiceState::logs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_logs;
}

int CollectorServiceState::eventCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int count = 0;
  // Counts events rather than uploads: two logs with 3 and 2 events give 5.
  for (CollectedLog const& log : m_logs) count += log.log.events_size();
  return count;
}

CollectorServiceState& collectorService(TestCloud& cloud) { return cloud.extension<CollectorServiceState>(); }

void installCollectorService(TestCloud& cloud) {
  cloud.route("POST", "/collector/1.0/events", [&cloud](Request const& request) {
    std::string const token = request.header("X-Access-Token");
    if (!cloud.identity().authorize(token)) return errorReply(401, "Access token required");
    // Both headers are compared as whole strings, so a content type with a parameter appended gets
    // 415.
    if (request.header("Content-Type") != "application/protobuf" || request.header("Content-Encoding") != "gzip")
      return errorReply(415, "Expected a gzip-compressed protobuf body");
    std::string plain;
    CollectedLog collected;
    // Parsing is tried only on a body that unpacked completely, and a log is kept only after both
    // steps succeed, so refused uploads do not show up in logs() or eventCount().
    if (!gunzip(request.body, plain) || !collected.log.ParseFromString(plain))
      return errorReply(400, "Body is not a compressed event log");
    collected.accessToken = token;
    collectorService(cloud).add(collected);
    return jsonReply(200, "{}");
  });
}

}  // namespace testcloud
