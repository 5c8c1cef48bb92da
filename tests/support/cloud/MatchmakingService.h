#pragma once

// The matchmaking service of the test cloud, "/matchmaking/1.0/":
//   GET  attributes           {"attributes": the caller's stored object ({} at first)}
//   POST attributes           {"attributes": object or null}: stored for the caller; {}
//   POST match/{name}         {"amount", "arguments"}: {"accounts": [{"id"}]}, the ids
//                             set for that name (none at first)
//   GET  lobby                {"lobbyRooms": [{"name"}]}
//   POST lobby/{name}/match   {"timeout": ms}: held until another player waits in that
//                             lobby; then both get {"flow": {"flowId"}, "accounts":
//                             [{"id"}, {"id"}]} (the one who waited first, then the
//                             other) with a new flow of the flow router for the two.
//                             204 once cancelled, 404 when the time runs out alone,
//                             400 for a lobby that is not listed
//   GET  lobby/{name}/cancel  ends the caller's wait in that lobby: {}; 404 when the
//                             caller is not waiting there
// Account ids are public account ids. Every call needs an account token (401
// otherwise). A name is one percent-decoded path segment. Faults: the cloud's
// inject.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/JSON.h"

namespace testcloud {

class FlowRouterState;
class TestCloud;

class MatchmakingState {
 public:
  // Outcomes of a wait in a lobby.
  enum Outcome { MATCHED, CANCELED, TIMED_OUT };

  // Lobbies "casual" and "ranked".
  MatchmakingState();

  void setLobbies(std::vector<std::string> const& names);
  std::vector<std::string> lobbies() const;
  // The accounts that "match/{name}" answers.
  void setMatchAccounts(std::string const& name, std::vector<std::string> const& accountIds);
  std::vector<std::string> matchAccounts(std::string const& name) const;
  // The caller's stored attributes (an object, or null when none were stored).
  util::JSON attributes(std::string const& accountId) const;
  void setAttributes(std::string const& accountId, util::JSON const& attributes);

  // Waits up to 10 s until exactly `count` players wait in `lobby`.
  bool waitForWaiting(std::string const& lobby, size_t count) const;

  // Operations of the routes.
  Outcome match(FlowRouterState& router, std::string const& lobby, std::string const& accountId,
                long long timeoutMillis, std::vector<std::string>& accounts, std::string& flowId);
  bool cancel(std::string const& lobby, std::string const& accountId);

 private:
  struct Waiter {
    std::string lobby;
    std::string accountId;
    bool canceled = false;
    bool matched = false;
    std::vector<std::string> accounts;
    std::string flowId;
  };

  size_t waitingIn(std::string const& lobby) const;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_lobbies;                            // guarded by m_mutex
  std::map<std::string, std::vector<std::string>> m_matches;     // guarded by m_mutex
  std::map<std::string, util::JSON> m_attributes;                // guarded by m_mutex
  std::vector<std::shared_ptr<Waiter>> m_waiters;                // guarded by m_mutex; in arrival order
};

MatchmakingState& matchmaking(TestCloud& cloud);

}  // namespace testcloud
