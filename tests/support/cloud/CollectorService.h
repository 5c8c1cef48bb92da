#pragma once

// The analytics collector of the test cloud: POST "/collector/1.0/events" takes
// one gzip-compressed EventLog ("Content-Type: application/protobuf",
// "Content-Encoding: gzip") under a live access token and keeps it; 415 for
// other headers, 400 for a body that is not such a log, else 200 or the reply
// set here.

#include <mutex>
#include <string>
#include <vector>

#include "analytics/analyticsevents.pb.h"
#include "support/cloud/ReplyOverride.h"

namespace testcloud {

class TestCloud;

struct CollectedLog {
  vnt::analytics::EventLog log;
  std::string accessToken;  // the request's "X-Access-Token"
};

class CollectorServiceState {
 public:
  // Replaces the answer of accepted uploads (which are kept all the same).
  ReplyOverride reply;

  // A flaky collector: every `n`th upload (0: none) is answered 503 and not kept.
  void refuseEvery(int n);
  // True when this upload is one refuseEvery refuses.
  bool refuseThis();

  void add(CollectedLog const& log);
  std::vector<CollectedLog> logs() const;
  // Events over all kept logs.
  int eventCount() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<CollectedLog> m_logs;  // guarded by m_mutex
  int m_refuseEvery = 0;             // guarded by m_mutex
  int m_uploads = 0;                 // guarded by m_mutex
};

CollectorServiceState& collectorService(TestCloud& cloud);

}  // namespace testcloud
