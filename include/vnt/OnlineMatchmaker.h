#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// Matches the player with others through the lobbies of the matchmaking service:
// lists the lobbies, asks to be matched in one within a timeout, and gets the
// matched account ids with the id of the flow made for the match (the id that
// vnt::Flow::join takes). A pending match can be cancelled.
//
// At most one request of each kind (lobby list, match, cancel) is pending; a
// second one of the same kind is refused with ERROR_ALREADY_IN_PROGRESS. The kinds
// are independent of each other.
//
// Threads: every operation belongs to the host's thread. Requests run on workers
// (released policy); every callback, refusals included, runs on the host's thread
// inside vnt::Application::update, never inside the call. An empty callback is
// never called. The destructor returns at once, calls nothing afterwards and, when
// a match is pending, sends one cancel for its lobby. The identity must outlive
// the instance.
class OnlineMatchmaker {
 public:
  struct Response {
    enum ResultType {
      SUCCESS = 0,
      CANCELED = 1,                   // the match was cancelled (204)
      ERROR_INVALID_LOBBY = 2,        // match: 400; cancel: 404; either: a name "." or ".."
      ERROR_NO_OTHER_PLAYERS = 3,     // match: 404, nobody to match with in time
      ERROR_NETWORK = 4,              // no HTTP status (unreachable, timed out)
      ERROR_INVALID_TIMEOUT = 5,      // match timeout outside 0..30 seconds
      ERROR_ALREADY_IN_PROGRESS = 6,  // a request of the same kind is pending
      ERROR_GENERAL = 7               // anything else
    };

    std::string message;  // "ok" on success
    ResultType result;

    Response() : result(ERROR_GENERAL) {}
    Response(std::string const& message, ResultType result) : message(message), result(result) {}
  };

  typedef std::function<void(Response const&, std::vector<std::string> const& lobbyNames)> FetchLobbiesCallback;
  typedef std::function<void(Response const&, std::vector<std::string> const& accountIds, std::string const& flowId)>
      JoinLobbyCallback;
  typedef std::function<void(Response const&)> LeaveLobbyCallback;

  // Throws vnt::Exception "OnlineMatchmaker: Identity is null." without an identity.
  explicit OnlineMatchmaker(Identity* identity);
  ~OnlineMatchmaker();
  OnlineMatchmaker(OnlineMatchmaker const&) = delete;
  OnlineMatchmaker& operator=(OnlineMatchmaker const&) = delete;

  // The names of the service's lobbies, in its order.
  void fetchLobbies(FetchLobbiesCallback const& callback);
  // Waits in `lobbyName` for up to `timeoutSeconds` (0..30) until the service
  // matches the player; the whole request ends after timeoutSeconds + 5 seconds.
  void joinLobby(std::string const& lobbyName, long timeoutSeconds, JoinLobbyCallback const& callback);
  // Cancels the player's wait in `lobbyName` (any lobby; a pending match in it then
  // ends with CANCELED).
  void leaveLobby(std::string const& lobbyName, LeaveLobbyCallback const& callback);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
