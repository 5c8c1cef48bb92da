/*
 * Lists the lobbies, joins one to be matched with other players, and cancels such a match. Each
 * accepted call runs on a worker of its own and posts its answer to the host's thread, where busy
 * flags refuse a second call of a kind while the first is under way. A join and its cancel may
 * cross on the network, so every match gets a number, and a cancel that finds nobody waiting is
 * repeated while that match is open. A mutex and a condition variable carry this state between the
 * two workers. Destroying the object during a join sends a cancel before the release.
 */
#include "vnt/OnlineMatchmaker.h"

#include <atomic>
#include <chrono>
#include <exception>

#include "core/AnswerOnThrow.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "lang/StopToken.h"
#include "matchmaking/MatchmakingJson.h"
#include "matchmaking/OnlineMatchmakerImpl.h"
#include "net/HttpRequest.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"

namespace vnt {

namespace {

char const* const TAG = "MATCHMAKING";
char const* const JSON_HEADER = "Content-type: application/json";
// Inclusive: joinLobby accepts 0 to 30 seconds, and refuses 31 as well as -1.
long const MAX_TIMEOUT_SECONDS = 30;

char const* const NETWORK_MESSAGE = "HTTP Request timed out. Matchmaking service unreachable";
char const* const INTERPRET_MESSAGE = "An error occurred while interpreting the message from the server";
char const* const LOBBIES_MESSAGE = "An unexpected error occurred while retrieving the lobbies.";
char const* const JOIN_MESSAGE = "An unexpected error occurred while attempting to join the lobby.";
char const* const LEAVE_MESSAGE = "An unexpected error occurred while attempting to leave the lobby.";
char const* const INVALID_LOBBY_MESSAGE = "The lobby name was invalid";
char const* const NOT_IN_LOBBY_MESSAGE = "The player was not in the lobby or the lobby doesn't exist";
char const* const OTHER_ACCOUNT = "the call's account is not signed in";

typedef OnlineMatchmaker::Response Response;
typedef std::vector<std::string> Names;

std::atomic<int> s_instances(0);

// Builds the text for the log of a failed join, and for both the log and the game's response when
// a cancel fails. With status 500 it ends in "HTTP Response code was: 500".
std::string invokeFailure(std::string const& method, std::exception const& e, int status) {
  return "An error occurred while invoking url with method '" + method + "'. Error message was: '" + e.what() +
         "'. HTTP Response code was: " + std::to_string(status);
}

}  // namespace

// The serial is raised before use, so the first match is number 1. That leaves 0 free to mean "no
// match" in m_openMatch, in m_leavingMatch and in the number given to leaveWorker.
OnlineMatchmaker::Impl::Impl(Identity* identity)
    : m_identity(identity->getIdentityBase()),
      m_fetching(false),
      m_joining(false),
      m_leaving(false),
      m_leavingMatch(0),
      m_matchSerial(0),
      m_openMatch(0),
      m_workers(ServiceWorkers::RELEASED, TAG) {
  ++s_instances;
}

OnlineMatchmaker::Impl::~Impl() { --s_instances; }

int OnlineMatchmaker::Impl::instances() { return s_instances.load(); }

// Can fail in two ways, by returning false or by throwing. The callers undo their busy flag in
// both cases, since no worker will then post the answer that clears it.
bool OnlineMatchmaker::Impl::start(std::function<void()> const& task) {
  return startWithIdentity(m_workers, m_identity, task);
}

// ---------------------------------------------------------------------------
// Calls (host's thread)

void OnlineMatchmaker::Impl::fetchLobbies(FetchLobbiesCallback const& callback) {
  // The busy flags need no lock: they are read and written on the host's thread only, by the calls
  // and by the functions the workers post. The refusal is posted too, so an answer takes the same
  // route whether the call was accepted or not.
  if (m_fetching) {
    post([callback] {
      if (callback)
        callback(Response("This instance is already fetching lobbies", Response::ERROR_ALREADY_IN_PROGRESS), Names());
    });
    return;
  }
  m_fetching = true;
  bool started = false;
  try {
    started = start([this, callback] { fetchWorker(callback); });
  } catch (...) {
    // Without this, later fetches would be refused as already in progress, with no fetch running
    // to end that state.
    m_fetching = false;
    throw;
  }
  if (started) return;
  m_fetching = false;
  post([callback] {
    if (callback) callback(Response(LOBBIES_MESSAGE, Response::ERROR_GENERAL), Names());
  });
}

void OnlineMatchmaker::Impl::joinLobby(std::string const& lobbyName, long timeoutSeconds,
                                       JoinLobbyCallback const& callback) {
  // The arguments are checked before the busy flag, so a bad timeout or name is reported as such
  // even while another join is running.
  if (timeoutSeconds > MAX_TIMEOUT_SECONDS || timeoutSeconds < 0) {
    post([timeoutSeconds, callback] {
      std::string const message = "Timeout value " + std::to_string(timeoutSeconds) +
                                  " is not valid. The maximum allowed timeout is " +
                                  std::to_string(MAX_TIMEOUT_SECONDS) + " seconds.";
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
      if (callback) callback(Response(message, Response::ERROR_INVALID_TIMEOUT), Names(), std::string());
    });
    return;
  }
  std::string segment;
  if (!matchmaking::pathSegment(lobbyName, segment)) {
    post([callback] {
      if (callback) callback(Response(INVALID_LOBBY_MESSAGE, Response::ERROR_INVALID_LOBBY), Names(), std::string());
    });
    return;
  }
  if (m_joining) {
    post([callback] {
      if (callback)
        callback(Response("This instance has already joined or is currently joining a lobby",
                          Response::ERROR_ALREADY_IN_PROGRESS),
                 Names(), std::string());
    });
    return;
  }
  // The flag, the lobby name and the account describe one pending join and change together: set
  // here, and cleared together when the start fails or the answer is posted. leaveLobby and
  // deleteLater rely on them matching.
  m_joining = true;
  m_joiningLobby = lobbyName;
  m_joiningAccount = signedInAccount(*m_identity);
  std::string const account = m_joiningAccount;
  // Numbers tell apart two joins of the same lobby, which the name cannot do. The number travels
  // with the worker, and a cancel takes it over in leaveLobby.
  unsigned long const match = ++m_matchSerial;
  {
    // Open from here, so that a cancel called right after this sees it.
    std::lock_guard<std::mutex> lock(m_openMutex);
    m_openMatch = match;
  }
  bool started = false;
  try {
    // The account goes to the worker as a copy. m_joiningAccount belongs to the host's thread and
    // may be cleared while the worker runs.
    started = start([this, segment, timeoutSeconds, account, match, callback] {
      // Anything leaving the worker (a failed allocation, a game's log listener
      // that throws) still ends the match, which stops the repeat of its cancel,
      // and answers the call; the kit logs it.
      auto const failed = [&] {
        matchEnded(match);
        postJoined(callback, Response(JOIN_MESSAGE, Response::ERROR_GENERAL), Names(), std::string());
      };
      answerOnThrow(failed, [&] { joinWorker(segment, timeoutSeconds, account, callback); });
      // Comes after joinWorker has posted its answer, and wakes a cancel waiting in matchStillOpen
      // so that it stops repeating at once.
      matchEnded(match);
    });
  } catch (...) {
    m_joining = false;
    m_joiningLobby.clear();
    m_joiningAccount.clear();
    // The match was opened before the start was tried, so it has to be closed here as well, or a
    // cancel holding this number would go on repeating.
    matchEnded(match);
    throw;
  }
  if (started) return;
  m_joining = false;
  m_joiningLobby.clear();
  m_joiningAccount.clear();
  matchEnded(match);
  post([callback] {
    if (callback) callback(Response(JOIN_MESSAGE, Response::ERROR_GENERAL), Names(), std::string());
  });
}

void OnlineMatchmaker::Impl::leaveLobby(std::string const& lobbyName, LeaveLobbyCallback const& callback) {
  std::string segment;
  // An impossible name cannot be a lobby the player is in, so it gets the same answer as a cancel
  // that the service rejects with 404.
  if (!matchmaking::pathSegment(lobbyName, segment)) {
    post([callback] {
      if (callback) callback(Response(NOT_IN_LOBBY_MESSAGE, Response::ERROR_INVALID_LOBBY));
    });
    return;
  }
  if (m_leaving) {
    post([callback] {
      if (callback) callback(Response("This instance is already leaving a lobby", Response::ERROR_ALREADY_IN_PROGRESS));
    });
    return;
  }
  m_leaving = true;
  // The pending match this cancel may overtake: that of the same lobby.
  bool const pendingMatch = m_joining && lobbyName == m_joiningLobby;
  // While match 3 is pending in lobby "red", leaving "red" carries 3 and leaving "blue" carries 0.
  // With 0, a 404 is final and the cancel is not repeated.
  unsigned long const match = pendingMatch ? m_matchSerial : 0;
  // That match is its account's to cancel, even after the game switched accounts.
  std::string const account = pendingMatch ? m_joiningAccount : signedInAccount(*m_identity);
  bool started = false;
  try {
    started = start([this, segment, match, account, callback] {
      // As for a match: the call is answered and the next leave is free; the kit logs it.
      auto const failed = [&] { postLeft(callback, Response(LEAVE_MESSAGE, Response::ERROR_GENERAL)); };
      answerOnThrow(failed, [&] { leaveWorker(segment, match, account, callback); });
    });
  } catch (...) {
    m_leaving = false;
    throw;
  }
  if (started) {
    // Kept for deleteLater, which compares it with the current serial to learn whether the running
    // cancel covers the pending match. The worker has its own copy of the number.
    m_leavingMatch = match;
    return;
  }
  m_leaving = false;
  post([callback] {
    if (callback) callback(Response(LEAVE_MESSAGE, Response::ERROR_GENERAL));
  });
}

// Called from the facade's destructor, and does not wait for the workers. The order matters: the
// cancel is started first and the object given up afterwards.
void OnlineMatchmaker::Impl::deleteLater() {
  if (m_joining && !m_joiningLobby.empty()) {
    // The service would otherwise keep the player waiting in the lobby. Its answer
    // goes nowhere: the kit drops every result from the release below on.
    // A running cancel of another lobby (or one sent before this match) does not
    // end it: this one goes out beside it. Nothing reads the busy flag after the
    // release.
    if (m_leaving && m_leavingMatch != m_matchSerial) m_leaving = false;
    // leaveLobby passes on an exception from the start. It must not leave this function, which
    // runs inside a destructor, nor keep the release below from being reached.
    try {
      // Taking the ordinary route gives this cancel the pending match's number and account. If a
      // cancel of that same match is already running, m_leaving is still set, so this call is
      // merely refused and the running one does the work.
      leaveLobby(m_joiningLobby, LeaveLobbyCallback());
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "No cancel for lobby '%s': %s", m_joiningLobby.c_str(), e.what());
    }
  }
  Impl* const self = this;
  // Nothing may touch the object after this line, since the function handed over deletes it.
  m_workers.release([self] { delete self; });
}

// ---------------------------------------------------------------------------
// Workers

void OnlineMatchmaker::Impl::fetchWorker(FetchLobbiesCallback const& callback) {
  Names names;
  Response response;
  // Stays 0 until a reply or an exception supplies a status, so a 0 in the log means that neither
  // was reached.
  int status = 0;
  try {
    MatchmakerRequest request("lobby");
    request << std::string(JSON_HEADER);
    net::HttpResponse reply;
    try {
      reply = HttpCloudClient().get(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
    } catch (Exception const& e) {
      // The game's response is chosen here, where the status is known. The rethrow then leads to
      // the outer handler, which logs and keeps a message already set.
      status = e.getStatus();
      response = status == -1 ? Response(NETWORK_MESSAGE, Response::ERROR_NETWORK)
                              : Response(LOBBIES_MESSAGE, Response::ERROR_GENERAL);
      throw;
    }
    status = reply.status;
    util::JSON json;
    json.parse(reply.body);
    // Follows the field being read, so that the handler can name the one that failed: first
    // "lobbyRooms", then "name".
    std::string key = "lobbyRooms";
    try {
      std::vector<util::JSON> const& rooms = json.getArray(key);
      key = "name";
      for (util::JSON const& room : rooms) names.push_back(room.getString(key));
    } catch (util::JSON::JSONException const& e) {
      std::string const text = "An error occurred while attempting to read '" + key + "' from JSON: '" + reply.body +
                               "'. Error message was: '" + e.what() +
                               "'. HTTP Response code was: " + std::to_string(status);
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", text.c_str());
      response = Response(INTERPRET_MESSAGE, Response::ERROR_GENERAL);
      throw;
    }
    response = Response("ok", Response::SUCCESS);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "An error occurred: %s. HTTP Response code was: %d", e.what(), status);
    // An empty message means that no inner handler chose a response, as when the body does not
    // parse as JSON.
    if (response.message.empty()) response.message = LOBBIES_MESSAGE;
  }
  post([this, callback, response, names] {
    // Cleared before the callback runs, so that the callback itself may start the next fetch.
    m_fetching = false;
    if (callback) callback(response, names);
  });
}

// Reports a failure twice over: `response` receives what the game will see, and the exception goes
// on so that joinWorker skips reading the reply. Replies returned normally, 204 among them, are
// left to the caller.
net::HttpResponse OnlineMatchmaker::Impl::sendJoinRequest(IdentityBase& identity, MatchmakerRequest const& request,
                                                          Response& response) {
  try {
    return HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  } catch (Exception const& e) {
    int const status = e.getStatus();
    switch (status) {
      case 400: response = Response(INVALID_LOBBY_MESSAGE, Response::ERROR_INVALID_LOBBY); break;
      case 404:
        response = Response("There were no other players to match with in the lobby", Response::ERROR_NO_OTHER_PLAYERS);
        break;
      case -1: response = Response(NETWORK_MESSAGE, Response::ERROR_NETWORK); break;
      // The message is left empty on purpose of the caller's check: joinWorker then logs the error
      // as unexpected and fills in JOIN_MESSAGE.
      default: response = Response(std::string(), Response::ERROR_GENERAL); break;
    }
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", invokeFailure(request.getMethod(), e, status).c_str());
    throw;
  }
}

void OnlineMatchmaker::Impl::parseJoinResponseJSON(util::JSON const& reply, Response& response, std::string& flowId,
                                                   std::vector<std::string>& accountIds) {
  std::string key;
  try {
    // The flow is optional: without it the flow id stays empty and the join can still succeed. The
    // accounts array is read in any case.
    if (reply.hasObject("flow")) {
      key = "flowId";
      flowId = reply.get("flow").getString(key);
    }
    key = "accounts";
    std::vector<util::JSON> const& accounts = reply.getArray(key);
    key = "id";
    for (util::JSON const& account : accounts) accountIds.push_back(account.getString(key));
    // Reached only when every account has given its id, so a success is not reported for a list
    // cut short.
    response = Response("ok", Response::SUCCESS);
  } catch (util::JSON::JSONException const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
             "An error occurred while attempting to read '%s' from JSON: '%s'. Error message was: '%s'.", key.c_str(),
             reply.toString().c_str(), e.what());
    response = Response(INTERPRET_MESSAGE, Response::ERROR_GENERAL);
    // joinWorker catches this and, finding the message already set, keeps INTERPRET_MESSAGE.
    throw;
  }
}

void OnlineMatchmaker::Impl::joinWorker(std::string const& segment, long timeoutSeconds, std::string const& account,
                                        JoinLobbyCallback const& callback) {
  std::string flowId;
  Names accountIds;
  Response response;
  try {
    MatchmakerRequest request("lobby/" + segment + "/match");
    int const limit = matchTimeLimit(timeoutSeconds);
    // The same limit is used twice: here for the connection, and in the scope below for the
    // exchange as a whole.
    request.setConnectionTimeout(limit);
    util::JSON body;
    // The service is given milliseconds, so 30 seconds are sent as 30000.
    body["timeout"] = static_cast<long long>(timeoutSeconds) * 1000;
    request << JsonBody(body) << std::string(JSON_HEADER);
    net::HttpResponse reply;
    {
      // The service holds its answer for up to the timeout: the whole exchange,
      // not only its connection, ends at the limit. It is not cut short by a
      // release: the cancel sent on destruction may have overtaken it, and is
      // sent again only while this exchange is open.
      lang::StopScope const unstoppable((lang::StopToken()));
      net::HttpRequest::TimeLimitScope bound(limit, true);
      // The check against the signed-in account happens when the request is made, so a switch
      // between the call and this point stops the join.
      AccountBoundIdentity joining(*m_identity, account, OTHER_ACCOUNT);
      reply = sendJoinRequest(joining, request, response);
    }
    // This is how a join that was cancelled comes back. It is handled before the parser, as a 204
    // reply has no body to read.
    if (reply.status == 204) {
      response = Response("The request was canceled", Response::CANCELED);
    } else {
      util::JSON json;
      json.parse(reply.body);
      parseJoinResponseJSON(json, response, flowId, accountIds);
    }
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "An exception occurred: %s", e.what());
    // Holds for a status that sendJoinRequest does not single out, and for failures outside both
    // helpers, such as a body that is not JSON.
    if (response.message.empty()) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "An unexpected error occurred: %s.", e.what());
      response.message = JOIN_MESSAGE;
    }
  }
  postJoined(callback, response, accountIds, flowId);
}

void OnlineMatchmaker::Impl::postJoined(JoinLobbyCallback const& callback, Response const& response,
                                        Names const& accountIds, std::string const& flowId) {
  post([this, callback, response, accountIds, flowId] {
    // All three are reset before the callback, so that the callback may join again. The new join
    // then sets its own values with nothing left to overwrite them.
    m_joining = false;
    m_joiningLobby.clear();
    m_joiningAccount.clear();
    if (callback) callback(response, accountIds, flowId);
  });
}

void OnlineMatchmaker::Impl::matchEnded(unsigned long match) {
  std::lock_guard<std::mutex> lock(m_openMutex);
  // The answer is posted before the worker gets here, so the host's thread may already have opened
  // match 4 when the end of match 3 is reported. The comparison keeps that late call from closing
  // match 4, and makes a second call for one match harmless.
  if (m_openMatch != match) return;
  m_openMatch = 0;
  m_openChanged.notify_all();
}

// Doubles as the pause between two cancels: it blocks the cancel's worker for up to the retry
// interval.
bool OnlineMatchmaker::Impl::matchStillOpen(unsigned long match) {
  if (match == 0) return false;
  std::unique_lock<std::mutex> lock(m_openMutex);
  // wait_for returns the predicate's value. If the match ends during the wait it yields true, and
  // the result is false at once; if the interval runs out with the match open, the result is true
  // and the cancel is sent again.
  return !m_openChanged.wait_for(lock, std::chrono::milliseconds(VNT_MATCHMAKING_CANCEL_RETRY_MS),
                                 [&] { return m_openMatch != match; });
}

void OnlineMatchmaker::Impl::leaveWorker(std::string const& segment, unsigned long match, std::string const& account,
                                         LeaveLobbyCallback const& callback) {
  std::string const method = "lobby/" + segment + "/cancel";
  Response response;
  // A cancel runs to its end even when the matchmaker is released meanwhile: the
  // one sent on destruction is what frees the player's place in the lobby.
  lang::StopScope const unstoppable((lang::StopToken()));
  // Under another account the cancel is refused before it is sent, and not repeated.
  AccountBoundIdentity bound(*m_identity, account, OTHER_ACCOUNT);
  // One pass is the normal case. Another follows only a 404 with the match still open, and each
  // pass overwrites `response`, so a 404 followed by a success is reported as "ok".
  for (bool again = true; again;) {
    again = false;
    try {
      // The reply is not looked at: a call that returns without an exception counts as a
      // successful cancel.
      HttpCloudClient().get(bound, MatchmakerRequest(method), IdentityBase::TOKEN_MODE_ACCOUNT);
      response = Response("ok", Response::SUCCESS);
    } catch (Exception const& e) {
      int const status = e.getStatus();
      if (status == 404) {
        response = Response(NOT_IN_LOBBY_MESSAGE, Response::ERROR_INVALID_LOBBY);
        // Nobody waiting yet: the match may still be on its way to the lobby.
        // Bounded by the match exchange's own time limit.
        again = matchStillOpen(match);
      } else if (status == -1) {
        response = Response(NETWORK_MESSAGE, Response::ERROR_NETWORK);
      } else {
        response = Response(invokeFailure(method, e, status), Response::ERROR_GENERAL);
      }
    } catch (std::exception const& e) {
      response = Response(e.what(), Response::ERROR_GENERAL);
    }
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", response.message.c_str());
  // Stands after the loop, so the game gets one answer however many times the cancel was sent.
  postLeft(callback, response);
}

void OnlineMatchmaker::Impl::postLeft(LeaveLobbyCallback const& callback, Response const& response) {
  post([this, callback, response] {
    // Freed before the callback, which may therefore call leaveLobby again.
    m_leaving = false;
    if (callback) callback(response);
  });
}

// ---------------------------------------------------------------------------
// The facade

OnlineMatchmaker::OnlineMatchmaker(Identity* identity) : m_impl(nullptr) {
  // Has to come first, as the Impl constructor uses the pointer in its initializer list.
  if (!identity) throw Exception("OnlineMatchmaker: Identity is null.");
  m_impl = new Impl(identity);
}

// Returns while workers may still be running; the Impl outlives the facade until they have ended.
OnlineMatchmaker::~OnlineMatchmaker() { m_impl->deleteLater(); }

void OnlineMatchmaker::fetchLobbies(FetchLobbiesCallback const& callback) { m_impl->fetchLobbies(callback); }

void OnlineMatchmaker::joinLobby(std::string const& lobbyName, long timeoutSeconds,
                                 JoinLobbyCallback const& callback) {
  m_impl->joinLobby(lobbyName, timeoutSeconds, callback);
}

void OnlineMatchmaker::leaveLobby(std::string const& lobbyName, LeaveLobbyCallback const& callback) {
  m_impl->leaveLobby(lobbyName, callback);
}

}  // namespace vnt
