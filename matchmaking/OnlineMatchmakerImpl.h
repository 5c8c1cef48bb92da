#pragma once

// SDK-internal: games do not include this header.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "net/HttpResponse.h"
#include "vnt/OnlineMatchmaker.h"
#include "vnt/ServiceRequest.h"

namespace util {
class JSON;
}

namespace vnt {

class IdentityBase;

// The work behind vnt::OnlineMatchmaker: one worker per pending request (at most
// one of each kind), the game's identity held while it runs.
//
// Threads: the operations, the pending flags and every delivery belong to the
// host's thread; workers (released policy) read only the identity and post their
// results with the kit, which drops them once the object is released.
// deleteLater sends the cancel of a pending match first; the object is freed on
// the host's thread after its last worker has ended.
//
// A cancel may reach the service before the match it is meant to end (another
// connection): it then finds nobody and answers 404, and the match would wait on.
// A cancel of the pending match's lobby is therefore sent again while that match's
// exchange is open, and the match exchange runs to its end even after release, so
// that the cancel sent on destruction can still end it.
class OnlineMatchmaker::Impl {
 public:
  // A method of the matchmaking service, version 1.0.
  class MatchmakerRequest : public ServiceRequest {
   public:
    explicit MatchmakerRequest(std::string const& method) : ServiceRequest("matchmaking", "1.0", method) {}
  };

  explicit Impl(Identity* identity);
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  void fetchLobbies(FetchLobbiesCallback const& callback);
  void joinLobby(std::string const& lobbyName, long timeoutSeconds, JoinLobbyCallback const& callback);
  void leaveLobby(std::string const& lobbyName, LeaveLobbyCallback const& callback);
  void deleteLater();

  // The match exchange under `identity`; a failure sets the response and throws on.
  net::HttpResponse sendJoinRequest(IdentityBase& identity, MatchmakerRequest const& request, Response& response);
  // Reads the flow id and the account ids of a match reply; a missing or mistyped
  // member sets the response and throws util::JSON::JSONException.
  static void parseJoinResponseJSON(util::JSON const& reply, Response& response, std::string& flowId,
                                    std::vector<std::string>& accountIds);

  // Milliseconds a match request of `timeoutSeconds` may take as a whole.
  static int matchTimeLimit(long timeoutSeconds) { return static_cast<int>(timeoutSeconds * 1000 + 5000); }

  // Live objects, for tests of the deferred delete.
  static int instances();

 private:
  ~Impl();

  // Runs `task` on a worker; false when none could start (the identity is going).
  bool start(std::function<void()> const& task);
  void post(std::function<void()> const& fn) { m_workers.post(fn); }

  void fetchWorker(FetchLobbiesCallback const& callback);
  // Both exchanges are sent only while `account` is signed in (refused as a
  // network failure otherwise): a match and its cancel are the joining account's.
  void joinWorker(std::string const& lobbyName, long timeoutSeconds, std::string const& account,
                  JoinLobbyCallback const& callback);
  // The match's answer: frees the slot, then calls the callback (host's thread).
  void postJoined(JoinLobbyCallback const& callback, Response const& response,
                  std::vector<std::string> const& accountIds, std::string const& flowId);
  void leaveWorker(std::string const& lobbyName, unsigned long match, std::string const& account,
                   LeaveLobbyCallback const& callback);
  // The cancel's answer: frees the leave, then calls the callback (host's thread).
  void postLeft(LeaveLobbyCallback const& callback, Response const& response);
  // Called by a cancel answered 404: waits a pause, or less when the exchange of
  // match `match` ends first; true when it is still open (send the cancel again).
  bool matchStillOpen(unsigned long match);
  void matchEnded(unsigned long match);

  IdentityBase* const m_identity;  // the game's identity; constant after construction

  // Host's thread only.
  std::string m_joiningLobby;    // of the pending match
  std::string m_joiningAccount;  // signed in when the pending match was asked for
  bool m_fetching;
  bool m_joining;
  bool m_leaving;
  unsigned long m_leavingMatch;  // the match the running cancel is bound to, 0 when none
  unsigned long m_matchSerial;   // of the latest match started

  std::mutex m_openMutex;
  std::condition_variable m_openChanged;
  unsigned long m_openMatch;  // guarded by m_openMutex; the serial of the open match exchange, 0 when none

  ServiceWorkers m_workers;  // released
};

}  // namespace vnt
