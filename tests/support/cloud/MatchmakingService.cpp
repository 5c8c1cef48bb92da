// Matchmaking: "/matchmaking/1.0/attributes", "match/{name}", "lobby" and "lobby/{name}/...".

#include "support/cloud/MatchmakingService.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "support/cloud/FlowRouterService.h"
#include "support/cloud/TestCloud.h"

namespace testcloud {

// Pairs players who wait in named lobbies, and serves stored attributes, preset match lists and
// the lobby names. At its centre is match: a caller either completes the oldest fitting waiter or
// enters itself in m_waiters and sleeps on m_changed until it is matched, cancelled or out of
// time. One mutex guards the whole state, and each change to the waiters notifies the condition,
// which also wakes waitForWaiting. The route handlers authorize the caller first and then call the
// state, so a lobby request stays inside its handler for as long as it waits.
MatchmakingState::MatchmakingState() : m_lobbies{"casual", "ranked"} {}

void MatchmakingState::setLobbies(std::vector<std::string> const& names) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lobbies = names;
}

std::vector<std::string> MatchmakingState::lobbies() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lobbies;
}

void MatchmakingState::setMatchAccounts(std::string const& name, std::vector<std::string> const& accountIds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_matches[name] = accountIds;
}

// A name that was never set gives an empty list, the same as one set to no accounts.
std::vector<std::string> MatchmakingState::matchAccounts(std::string const& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_matches.find(name);
  return found == m_matches.end() ? std::vector<std::string>() : found->second;
}

util::JSON MatchmakingState::attributes(std::string const& accountId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_attributes.find(accountId);
  return found == m_attributes.end() ? util::JSON() : found->second;
}

void MatchmakingState::setAttributes(std::string const& accountId, util::JSON const& attributes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_attributes[accountId] = attributes;
}

// The caller must hold m_mutex; locking here again would deadlock. Matched and cancelled entries
// are skipped because they stay in the list until their own thread wakes and removes them.
size_t MatchmakingState::waitingIn(std::string const& lobby) const {
  size_t count = 0;
  for (auto const& waiter : m_waiters)
    if (waiter->lobby == lobby && !waiter->canceled && !waiter->matched) ++count;
  return count;
}

bool MatchmakingState::waitForWaiting(std::string const& lobby, size_t count) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The count is tested under the lock at the start and after each wake-up. It must be exactly
  // equal, so 2 waiters do not satisfy a wait for 1; the result is false if the time runs out
  // first.
  return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return waitingIn(lobby) == count; });
}

MatchmakingState::Outcome MatchmakingState::match(FlowRouterState& router, std::string const& lobby,
                                                  std::string const& accountId, long long timeoutMillis,
                                                  std::vector<std::string>& accounts, std::string& flowId) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Waiters stand in arrival order, so the one who has waited longest is paired first. An account
  // never pairs with its own wait from another request.
  for (auto const& other : m_waiters) {
    if (other->lobby != lobby || other->accountId == accountId || other->canceled || other->matched) continue;
    other->accounts = {other->accountId, accountId};
    // The router is called with m_mutex held, so addFlow must not call back into this state.
    other->flowId = router.addFlow(other->accounts);
    // Marks the entry as taken while the lock is still held; until its thread wakes, later callers
    // and cancel pass over it.
    other->matched = true;
    accounts = other->accounts;
    flowId = other->flowId;
    // Players and waitForWaiting sleep on the same condition, so waking just one thread could wake
    // the wrong one.
    m_changed.notify_all();
    return MATCHED;
  }
  // The entry is shared between this call and the list, so other threads can fill it in and this
  // thread can find it again by pointer, wherever it has moved in the vector.
  auto const self = std::make_shared<Waiter>();
  self->lobby = lobby;
  self->accountId = accountId;
  m_waiters.push_back(self);
  // Lets waitForWaiting see the new arrival before this thread goes to sleep.
  m_changed.notify_all();
  // The mutex is released during the wait, which is what lets another caller reach this entry. A
  // timeout of 0 or less ends the wait at once.
  m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0LL, timeoutMillis)),
                     [&] { return self->matched || self->canceled; });
  // Each call removes just its own entry and no other code erases from the list, so the search
  // finds it.
  m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), self));
  m_changed.notify_all();
  // The flags decide, not the result of the wait, so a match made just as the time ran out still
  // counts.
  if (self->matched) {
    accounts = self->accounts;
    flowId = self->flowId;
    return MATCHED;
  }
  return self->canceled ? CANCELED : TIMED_OUT;
}

// Only flags the oldest open wait of the account in that lobby; the waiting thread removes its
// entry itself. A wait that is already matched can no longer be cancelled and gives false.
bool MatchmakingState::cancel(std::string const& lobby, std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto const& waiter : m_waiters) {
    if (waiter->lobby != lobby || waiter->accountId != accountId || waiter->canceled || waiter->matched) continue;
    waiter->canceled = true;
    m_changed.notify_all();
    return true;
  }
  return false;
}

MatchmakingState& matchmaking(TestCloud& cloud) { return cloud.extension<MatchmakingState>(); }

namespace {

std::string const PREFIX = "/matchmaking/1.0/";

std::string idList(std::vector<std::string> const& ids) {
  std::vector<util::JSON> list;
  for (std::string const& id : ids) {
    util::JSON entry;
    entry["id"] = id;
    list.push_back(entry);
  }
  util::JSON answer;
  answer["accounts"] = list;
  return answer.toString();
}

Reply attributes(TestCloud& cloud, Request const& request) {
  MatchmakingState& state = matchmaking(cloud);
  std::string caller;
  Reply reply;
  // On failure the helper has filled in the reply, which goes back unchanged; on success it has
  // set the caller.
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  if (request.method == "GET") {
    util::JSON stored = state.attributes(caller);
    util::JSON answer;
    // Null can be stored too, so a GET after posting null answers {} just like one before any
    // POST.
    answer["attributes"] = stored.isObject() ? stored : util::JSON(std::map<std::string, util::JSON>());
    return jsonReply(200, answer.toString());
  }
  util::JSON body;
  try {
    body.parse(request.body);
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  if (!body.has("attributes") || !(body.hasObject("attributes") || body.hasNull("attributes")))
    return errorReply(400, "Expected an object member \"attributes\"");
  state.setAttributes(caller, body.get("attributes"));
  return jsonReply(200, "{}");
}

Reply matchUsers(TestCloud& cloud, Request const& request) {
  MatchmakingState& state = matchmaking(cloud);
  std::string caller;
  Reply reply;
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  std::string const rest = request.path.substr((PREFIX + "match/").size());
  // Checked before decoding, so a name may hold an encoded slash but not span two segments.
  if (rest.find('/') != std::string::npos) return errorReply(404, "No such path");
  try {
    util::JSON body;
    body.parse(request.body);
    // The two members are checked for their type and then have no effect: the ids set for the name
    // are returned in full, whatever the amount.
    if (!body.hasNumber("amount") || !(body.hasObject("arguments") || body.hasNull("arguments")))
      return errorReply(400, "Expected \"amount\" and \"arguments\"");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  return jsonReply(200, idList(state.matchAccounts(urlDecode(rest))));
}

Reply listLobbies(TestCloud& cloud, Request const& request) {
  MatchmakingState& state = matchmaking(cloud);
  std::string caller;
  Reply reply;
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  std::vector<util::JSON> rooms;
  for (std::string const& name : state.lobbies()) {
    util::JSON room;
    room["name"] = name;
    rooms.push_back(room);
  }
  util::JSON answer;
  answer["lobbyRooms"] = rooms;
  return jsonReply(200, answer.toString());
}

// "lobby/{name}/match" and "lobby/{name}/cancel".
Reply lobbyPath(TestCloud& cloud, Request const& request) {
  MatchmakingState& state = matchmaking(cloud);
  std::string caller;
  Reply reply;
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  std::string const rest = request.path.substr((PREFIX + "lobby/").size());
  size_t const slash = rest.find('/');
  // Exactly one slash must follow the lobby name: "ranked/match" passes, while "ranked" and
  // "ranked/match/x" do not.
  if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos)
    return errorReply(404, "No such path");
  std::string const lobby = urlDecode(rest.substr(0, slash));
  std::string const action = rest.substr(slash + 1);
  if (request.method == "GET" && action == "cancel") {
    // The lobby list is not consulted here, so a wait can still be cancelled after its lobby was
    // taken off the list.
    if (!state.cancel(lobby, caller)) return errorReply(404, "Not waiting in that lobby");
    return jsonReply(200, "{}");
  }
  if (request.method != "POST" || action != "match") return errorReply(404, "No such path");
  long long timeout = 0;
  try {
    util::JSON body;
    body.parse(request.body);
    timeout = body.getInt64("timeout");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  std::vector<std::string> const listed = state.lobbies();
  // Looked up once, before the wait. Changing the lobbies later does not end waits that have
  // begun.
  if (std::find(listed.begin(), listed.end(), lobby) == listed.end()) return errorReply(400, "No such lobby");
  std::vector<std::string> accounts;
  std::string flowId;
  // Blocks this handler until the wait ends. The accounts and flow id are filled in only for
  // MATCHED.
  switch (state.match(flowRouter(cloud), lobby, caller, timeout, accounts, flowId)) {
    case MatchmakingState::CANCELED: return Reply(204, "");
    case MatchmakingState::TIMED_OUT: return errorReply(404, "No other players");
    case MatchmakingState::MATCHED: break;
  }
  util::JSON answer;
  // The account list is built by the helper that match/{name} uses and parsed back, so the flow
  // can be added beside it.
  answer.parse(idList(accounts));
  answer["flow"]["flowId"] = flowId;
  return jsonReply(200, answer.toString());
}

}  // namespace

void installMatchmakingService(TestCloud& cloud) {
  // Takes every method so that a wrong one gets 405 from here.
  cloud.route("*", PREFIX + "attributes", [&cloud](Request const& r) {
    if (r.method != "GET" && r.method != "POST") return errorReply(405, "GET or POST");
    return attributes(cloud, r);
  });
  cloud.route("POST", PREFIX + "match/*", [&cloud](Request const& r) { return matchUsers(cloud, r); });
  cloud.route("GET", PREFIX + "lobby", [&cloud](Request const& r) { return listLobbies(cloud, r); });
  // One route for both actions, since cancel is a GET and match a POST; lobbyPath sorts them out.
  cloud.route("*", PREFIX + "lobby/*", [&cloud](Request const& r) { return lobbyPath(cloud, r); });
}

}  // namespace testcloud
