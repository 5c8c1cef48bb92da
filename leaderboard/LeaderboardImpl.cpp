// The leaderboard service's tasks: fetches, queries, matchmaking, the id list
// and the submission calls. The score queue and the file: ScoreQueue.cpp.

#include "leaderboard/LeaderboardImpl.h"

#include <exception>
#include <set>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "identity/FriendsImpl.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "leaderboard/LeaderboardJsonParser.h"
#include "leaderboard/LeaderboardRequest.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

char const* const TAG = "Leaderboard";

}  // namespace

// `identity` must not be null, since it is dereferenced in the initialiser list; Leaderboard's
// constructor checks it.
Leaderboard::Impl::Impl(Identity* identity)
    : m_identity(identity),
      m_identityBase(identity->getIdentityBase()),
      m_socialNetworkConnected(false),
      m_workers(ServiceWorkers::JOINED, TAG) {
  // The flag makes the next fetchScores without account ids ask for an uncached answer. The
  // listener captures `this`, so its link must not outlive the object.
  m_eventLinks.push_back(lang::event::listen(friends::FriendsImpl::SOCIAL_NETWORK_CONNECTED,
                                             [this](User::SocialNetwork) { m_socialNetworkConnected = true; }));
}

Leaderboard::Impl::~Impl() {
  // Aborts the exchange in flight; the running worker finishes the queue offline.
  m_workers.stop();
  // Picks up tasks no worker has run, such as those left waiting when none could start. It comes
  // before the write below, so entries these tasks leave unstored are written too.
  runQueued();
  // A game's log listener may throw anything from the records of a failed
  // write: nothing leaves a destructor.
  try {
    // A set, so a file is written once however many unstored entries belong to it: three entries
    // over two files give two writes.
    std::set<std::string> files;
    for (Own const& own : m_own)
      if (!own.stored) files.insert(own.file);
    for (std::string const& file : files) storeOwn(file);
  } catch (...) {
  }
  m_eventLinks.clear();
}

// Turns an exception's HTTP status into the game's error code; 401 and 500 both give ERROR_OTHER.
// fetchScore answers from its kept results only for ERROR_OTHER and ERROR_NETWORK, so giving a
// status a code of its own also takes that fallback away from it.
Leaderboard::ErrorCode Leaderboard::Impl::mapErrorCode(int status) {
  switch (status) {
    case 404:
      return ERROR_NOT_FOUND;
    case 400:
      return ERROR_BAD_REQUEST;
    case -1:
      return ERROR_NETWORK;
    default:
      return ERROR_OTHER;
  }
}

// Names one level of one board, both in the request path and for kept results: "race" and "3" give
// "race-3". The text is raw, so callers encode it before putting it into a path.
std::string Leaderboard::Impl::resultKey(std::string const& leaderboardId, std::string const& level) {
  return leaderboardId + "-" + level;
}

std::string Leaderboard::Impl::signedInAccount() const {
  // The vnt:: prefix is needed: inside the class the plain name finds this member, which takes no
  // argument. Without an identity base the account is "".
  return m_identityBase ? vnt::signedInAccount(*m_identityBase) : std::string();
}

// --- the task queue

void Leaderboard::Impl::enqueue(Task const& task) {
  // The account is read when the game makes the call, not when the task runs. If the player
  // changes in between, the task still works with the first account and its file.
  std::string const id = signedInAccount();
  Account const account{id, cacheFileName(id)};
  // A false result means no worker has to be started for this task, so the call is done here.
  if (!m_tasks.push([task, account] { task(account); })) return;
  bool started = false;
  try {
    // A false return and an exception end the same way: `started` stays false and the queue is
    // paused below.
    started = startWithIdentity(m_workers, m_identityBase, [this] { drain(); });
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "No worker: %s", e.what());
  }
  if (started) return;
  // The identity is going: the tasks wait for the next call or the destructor.
  LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "No worker could start: the calls wait");
  m_tasks.pause();
}

namespace {

void runTask(std::function<void()> const& task) { task(); }

}  // namespace

// The worker's way through the queue; runQueued below is the destructor's, on the destroying
// thread. Both run a task through the same runTask.
void Leaderboard::Impl::drain() { m_tasks.drain(&runTask); }

void Leaderboard::Impl::runQueued() { m_tasks.drainAndLog(&runTask); }

void Leaderboard::Impl::submitAllScoresBefore(Account const& account, Failure const& onFailure) {
  // Sends the waiting scores ahead of a read. If that throws, the call is answered with
  // ERROR_OTHER here, because the task does not get as far as its own answer.
  answerOnThrow([&] { fail(onFailure, ERROR_OTHER); }, [&] { submitAllScores(account); });
}

void Leaderboard::Impl::fail(Failure const& onFailure, ErrorCode code) {
  // The callback is copied into the posted function, so it does not depend on the task that
  // failed. A game that gave no failure callback hears nothing.
  if (onFailure) post([onFailure, code] { onFailure(code); });
}

net::HttpResponse Leaderboard::Impl::get(std::string const& accountId, ServiceRequest const& request) {
  // Scores, ranks and friends are read for the token's account: another
  // account's would answer this call with that account's standing.
  AccountBoundIdentity bound(*m_identityBase, accountId, "the call's account is not signed in");
  return HttpCloudClient().get(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT);
}

// --- operations

void Leaderboard::Impl::fetchScore(std::string const& leaderboardId, std::string const& level,
                                   ResultSuccess const& onSuccess, Failure const& onFailure) {
  enqueue([this, leaderboardId, level, onSuccess, onFailure](Account const& account) {
    // Comes before the argument check, so even a call refused with ERROR_BAD_REQUEST gives the
    // waiting scores a chance to go out.
    submitAllScoresBefore(account, onFailure);
    if (leaderboardId.empty() || level.empty()) return fail(onFailure, ERROR_BAD_REQUEST);
    // Ends the call without a request and without an answer.
    if (offline()) return;
    std::string const key = resultKey(leaderboardId, level);
    // Stays ERROR_OTHER when a reply other than 200 comes back without an exception, which leaves
    // the kept result usable below.
    ErrorCode code = ERROR_OTHER;
    // Anything else (a failed allocation, a game's log listener that throws)
    // answers the call too; the queue logs it.
    bool const read = answerOnThrow([&] { fail(onFailure, ERROR_OTHER); }, [&] {
      try {
        // The whole key is encoded as one piece, so a "/" in an id or level becomes "%2F" and
        // cannot split the path.
        net::HttpResponse const response = get(account.id, LeaderboardRequest(Utils::URLEncode(key)));
        if (response.status == 200) {
          Result const result = LeaderboardJsonParser::toResult(response.body, leaderboardId, level);
          // Read under the token of the account signed in now: only that account's to keep.
          if (signedInAccount() == account.id) keepResult(account, key, result);
          if (onSuccess) post([onSuccess, result] { onSuccess(result); });
          return true;
        }
      } catch (Exception const& e) {
        code = mapErrorCode(e.getStatus());
      }
      return false;
    });
    if (read) return;
    Result cached;
    // A lost connection (-1) or a 500 is answered with the result kept for this account and key,
    // if there is one. A 404 or 400 is the server's verdict on the request itself and goes to the
    // game as a failure.
    if ((code == ERROR_OTHER || code == ERROR_NETWORK) && findCached(account, key, cached)) {
      // Reported like a fresh result: the callback gets no sign that it came from the kept ones.
      if (onSuccess) post([onSuccess, cached] { onSuccess(cached); });
      return;
    }
    fail(onFailure, code);
  });
}

void Leaderboard::Impl::fetchScores(std::vector<std::string> const& accountIds, std::string const& leaderboardId,
                                    std::string const& level, ResultsSuccess const& onSuccess,
                                    Failure const& onFailure) {
  enqueue([this, accountIds, leaderboardId, level, onSuccess, onFailure](Account const& account) {
    submitAllScoresBefore(account, onFailure);
    if (leaderboardId.empty() || level.empty()) return fail(onFailure, ERROR_BAD_REQUEST);
    if (offline()) return;
    // Only the key is encoded; the suffix is added afterwards so that its slashes stay path
    // separators.
    LeaderboardRequest request(Utils::URLEncode(resultKey(leaderboardId, level)) + "/query/friends");
    // One "friends" pair for each id, so two ids give two pairs of the same name. An empty list
    // adds none.
    for (std::string const& id : accountIds) request << std::make_pair(std::string("friends"), id);
    if (accountIds.empty() && m_socialNetworkConnected)
      request << std::make_pair(std::string("nocache"), std::string("1"));
    answerOnThrow([&] { fail(onFailure, ERROR_OTHER); }, [&] {
      try {
        net::HttpResponse const response = get(account.id, request);
        if (response.status != 200) {
          // Cleared once the server has replied, here or after the results are read. When get
          // throws, the flag stays set and the next call without ids asks for an uncached answer
          // again.
          m_socialNetworkConnected = false;
          return fail(onFailure, ERROR_OTHER);
        }
        std::vector<Result> const results = LeaderboardJsonParser::toResults(response.body, leaderboardId, level);
        m_socialNetworkConnected = false;
        if (onSuccess) post([onSuccess, results] { onSuccess(results); });
      } catch (Exception const& e) {
        fail(onFailure, mapErrorCode(e.getStatus()));
      }
    });
  });
}

// The shared second half of queryScores and matchmake: sends the request for the call's account
// and posts either the results or a failure. The board and level are passed along because the
// parser needs them besides the body.
void Leaderboard::Impl::runQuery(Account const& account, std::string const& leaderboardId, std::string const& level,
                                 ServiceRequest const& request, ResultsSuccess const& onSuccess,
                                 Failure const& onFailure) {
  answerOnThrow([&] { fail(onFailure, ERROR_OTHER); }, [&] {
    try {
      net::HttpResponse const response = get(account.id, request);
      if (response.status != 200) return fail(onFailure, ERROR_OTHER);
      // Without a success callback the body is not parsed, so an unreadable one is not reported
      // either.
      if (!onSuccess) return;
      std::vector<Result> const results = LeaderboardJsonParser::toResults(response.body, leaderboardId, level);
      post([onSuccess, results] { onSuccess(results); });
    } catch (Exception const& e) {
      fail(onFailure, mapErrorCode(e.getStatus()));
    }
  });
}

void Leaderboard::Impl::queryScores(QueryParams const& params, ResultsSuccess const& onSuccess,
                                    Failure const& onFailure) {
  enqueue([this, params, onSuccess, onFailure](Account const& account) {
    submitAllScoresBefore(account, onFailure);
    // A limit of 0 is refused here rather than sent as "amount=0".
    if (params.getLeaderboardId().empty() || params.getLevel().empty() || params.getFetchLimit() == 0)
      return fail(onFailure, ERROR_BAD_REQUEST);
    if (offline()) return;
    // Any window other than WINDOW_TOP asks for the neighbours.
    bool const top = params.getWindow() == QueryParams::WINDOW_TOP;
    LeaderboardRequest request(Utils::URLEncode(resultKey(params.getLeaderboardId(), params.getLevel())) +
                               (top ? "/query/top" : "/query/neighbors"));
    request << std::make_pair(std::string("amount"), std::to_string(params.getFetchLimit()));
    runQuery(account, params.getLeaderboardId(), params.getLevel(), request, onSuccess, onFailure);
  });
}

void Leaderboard::Impl::matchmake(std::string const& leaderboardId, std::string const& level, int32_t offset,
                                  uint32_t amount, ResultsSuccess const& onSuccess, Failure const& onFailure) {
  enqueue([this, leaderboardId, level, offset, amount, onSuccess, onFailure](Account const& account) {
    submitAllScoresBefore(account, onFailure);
    if (leaderboardId.empty() || level.empty() || amount == 0) return fail(onFailure, ERROR_BAD_REQUEST);
    if (offline()) return;
    LeaderboardRequest request(Utils::URLEncode(resultKey(leaderboardId, level)) + "/match");
    request << std::make_pair(std::string("amount"), std::to_string(amount));
    // An offset of 0 is left out of the request; a negative one is sent with its sign, -5 as "-5".
    if (offset != 0) request << std::make_pair(std::string("offset"), std::to_string(offset));
    runQuery(account, leaderboardId, level, request, onSuccess, onFailure);
  });
}

void Leaderboard::Impl::fetchLeaderboardIds(IdsSuccess const& onSuccess, Failure const& onFailure) {
  enqueue([this, onSuccess, onFailure](Account const& account) {
    if (offline()) return;
    // True when the call was answered with a failure. The waiting scores are then not sent by this
    // task.
    bool const refused = answerOnThrow([&] { fail(onFailure, ERROR_OTHER); }, [&] {
      try {
        // The same list for every account.
        net::HttpResponse const response = get(std::string(), LeaderboardRequest("types"));
        if (response.status != 200) {
          fail(onFailure, ERROR_OTHER);
          return true;
        }
        std::vector<std::string> const ids = LeaderboardJsonParser::toLeaderboardIds(response.body);
        if (onSuccess) post([onSuccess, ids] { onSuccess(ids); });
      } catch (Exception const& e) {
        fail(onFailure, mapErrorCode(e.getStatus()));
        return true;
      }
      return false;
    });
    if (refused) return;
    // Here the scores follow the read instead of going first. The game's answer is already posted,
    // so trouble in sending them cannot turn it into a failure.
    submitAllScores(account);
  });
}

namespace {

// 0 points are valid, -1 is not. The submit calls apply this before anything joins the score
// queue.
bool isValid(Leaderboard::Score const& score) { return !score.getLevel().empty() && score.getPoints() >= 0; }

}  // namespace

void Leaderboard::Impl::submitScore(Score const& score, SubmitSuccess const& onSuccess, Failure const& onFailure) {
  enqueue([this, score, onSuccess, onFailure](Account const& account) {
    if (!isValid(score)) return fail(onFailure, ERROR_BAD_REQUEST);
    // The score joins the queue first and then the queue is sent, so older waiting scores get
    // their chance too. There is no offline() check, so a score whose task runs during destruction
    // still reaches addScores.
    addScores(account, {score}, onSuccess, onFailure);
    submitAllScores(account);
  });
}

void Leaderboard::Impl::submitScores(std::vector<Score> const& scores, SubmitSuccess const& onSuccess,
                                     Failure const& onFailure) {
  // Answered at once, without a task: an empty list sends nothing and does not set off the waiting
  // scores either.
  if (scores.empty()) return fail(onFailure, ERROR_BAD_REQUEST);
  enqueue([this, scores, onSuccess, onFailure](Account const& account) {
    // One invalid score refuses the list: a 4xx for it would drop the queue.
    for (Score const& score : scores)
      if (!isValid(score)) return fail(onFailure, ERROR_BAD_REQUEST);
    // Reached only when the whole list is valid, so a refused list leaves none of its scores in
    // the queue.
    addScores(account, scores, onSuccess, onFailure);
    submitAllScores(account);
  });
}

}  // namespace vnt
