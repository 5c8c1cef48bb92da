#pragma once

// The flow router of the test cloud, under "/flowrouter/1.0/", with two loopback
// test relays of its own (support/TestRelay.h), started on first use:
//   POST flow {"ttl", "participants": [ids]}   a new flow: {"flowId"}
//   GET  flow/{id}                             {"address", "ttl", "participants": [{"accountId"}]}
//   GET  flow/{id}/session                     {"sessionId"}: a session registered with the
//        flow's relay for the caller (its public account id must be listed: 403 otherwise)
//   GET  test/flow                             {"address"} of the relay
// Flows live in memory; an unknown flow gets 404. Every call needs an account
// token (401 otherwise). The flow id in a path is percent-decoded. Faults: the
// cloud's inject, or another address handed out.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/TestRelay.h"

namespace testcloud {

class TestCloud;

class FlowRouterState {
 public:
  FlowRouterState();

  // The relay every flow uses, and a second one to switch over to.
  testsupport::TestRelay& relay() { return *m_relay; }
  testsupport::TestRelay& secondRelay() { return *m_secondRelay; }

  // A flow made by the service itself; returns its id.
  std::string addFlow(std::vector<std::string> const& participants, long long ttlMillis = 60000);
  bool flow(std::string const& flowId, std::vector<std::string>& participants, long long& ttlMillis) const;
  // The "address" handed out for flows and the test ("" restores the relay's).
  void setAddress(std::string const& address);
  std::string address() const;
  // Session ids handed out, in order.
  std::vector<std::string> sessions() const;

  // Operations of the routes (each under the state's lock).
  std::string sessionFor(std::string const& flowId, std::string const& publicAccountId, int& status);

 private:
  struct FlowRecord {
    std::vector<std::string> participants;
    long long ttlMillis = 0;
  };

  std::unique_ptr<testsupport::TestRelay> m_relay;
  std::unique_ptr<testsupport::TestRelay> m_secondRelay;
  mutable std::mutex m_mutex;
  std::map<std::string, FlowRecord> m_flows;  // guarded by m_mutex
  std::vector<std::string> m_sessions;        // guarded by m_mutex
  std::string m_address;                      // guarded by m_mutex
  int m_counter = 0;                          // guarded by m_mutex
};

FlowRouterState& flowRouter(TestCloud& cloud);

}  // namespace testcloud
