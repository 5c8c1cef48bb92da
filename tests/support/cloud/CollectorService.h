#pragma once

// The analytics collector of the test cloud: POST "/collector/1.0/events" takes
// one gzip-compressed EventLog ("Content-Type: application/protobuf",
// "Content-Encoding: gzip") under a live access token and keeps it; 415 for
// other headers, 400 for a body that is not such a log, else 200.

#include <mutex>
#include <string>
#include <vector>

#include "analytics/analyticsevents.pb.h"

namespace testcloud {

class TestCloud;

struct CollectedLog {
  vnt::analytics::EventLog log;
  std::string accessToken;  // the request's "X-Access-Token"
};

class CollectorServiceState {
 public:
  void add(CollectedLog const& log);
  std::vector<CollectedLog> logs() const;
  // Events over all kept logs.
  int eventCount() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<CollectedLog> m_logs;  // guarded by m_mutex
};

CollectorServiceState& collectorService(TestCloud& cloud);

}  // namespace testcloud
