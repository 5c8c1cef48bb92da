#pragma once

// SDK-internal: games do not include this header.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "lang/Event.h"
#include "net/HttpResponse.h"
#include "vnt/Leaderboard.h"

namespace util {
class JSON;
}

namespace vnt {

class IdentityBase;
class ServiceRequest;

// The leaderboard service's work: one serial queue of tasks drained by one
// worker of the kit (joined policy), with the identity held while it runs.
// Every fetch, query, match and submission sends the queued scores first.
//
// The destructor (host's thread) stops the kit, which aborts the exchange in
// flight and drops every result not yet delivered; the tasks still queued then
// run without the network (submissions still enter the queue). It saves the
// file and returns.
class Leaderboard::Impl {
 public:
  // One queued score with the callbacks of the call that queued it; entries
  // read back from the file have none.
  struct ScoreToSend {
    Score score;
    SubmitSuccess onSuccess;
    Failure onFailure;
  };

  explicit Impl(Identity* identity);
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // The facade's operations: each queues one task.
  void fetchScore(std::string const& leaderboardId, std::string const& level, ResultSuccess const& onSuccess,
                  Failure const& onFailure);
  void fetchScores(std::vector<std::string> const& accountIds, std::string const& leaderboardId,
                   std::string const& level, ResultsSuccess const& onSuccess, Failure const& onFailure);
  void queryScores(QueryParams const& params, ResultsSuccess const& onSuccess, Failure const& onFailure);
  void matchmake(std::string const& leaderboardId, std::string const& level, int32_t offset, uint32_t amount,
                 ResultsSuccess const& onSuccess, Failure const& onFailure);
  void fetchLeaderboardIds(IdsSuccess const& onSuccess, Failure const& onFailure);
  void submitScore(Score const& score, SubmitSuccess const& onSuccess, Failure const& onFailure);
  void submitScores(std::vector<Score> const& scores, SubmitSuccess const& onSuccess, Failure const& onFailure);

  // 404: ERROR_NOT_FOUND, 400: ERROR_BAD_REQUEST, -1: ERROR_NETWORK, else ERROR_OTHER.
  static ErrorCode mapErrorCode(int status);
  // Leaderboard id, "-", level: the key of the kept results, and (percent-encoded
  // as one segment) the first segment of the request paths.
  static std::string resultKey(std::string const& leaderboardId, std::string const& level);
  // "cirrant_game_scores_" and the account id; an id that is not a plain file
  // name ([A-Za-z0-9._-], not "." or "..") is replaced by its SHA-1.
  static std::string cacheFileName(std::string const& accountId);

  // The file's object: {"scoresToSend": [{"score": text}], "cachedScores":
  // [{"leaderBoardId", "rank", "score": text}]}, scores in Score::toString text.
  util::JSON toJSON() const;
  // Reads such an object into a queue (entries without callbacks) and results,
  // keeping the first result of a key; throws the JSON errors for any other
  // value, leaving both as they were.
  static void fromJSON(util::JSON const& json, std::list<ScoreToSend>& queue, std::map<std::string, Result>& cached);

 private:
  using Task = std::function<void(std::string const& file)>;

  // Queues `task` with the file of the account signed in now (read on the
  // caller's thread: logins replace the profile on their workers).
  void enqueue(Task const& task);
  void drain();
  // Runs the tasks still queued, on this thread.
  void runQueued();
  // True once the destructor began: nothing goes to the network any more.
  bool offline() const { return m_workers.stopping(); }
  void post(std::function<void()> const& fn) { m_workers.post(fn); }
  void fail(Failure const& onFailure, ErrorCode code);
  // GET of `request`, with the account's token; throws vnt::Exception.
  net::HttpResponse get(ServiceRequest const& request);
  // The shared part of queryScores and matchmake (their replies are read only
  // for a success callback).
  void runQuery(std::string const& leaderboardId, std::string const& level, ServiceRequest const& request,
                ResultsSuccess const& onSuccess, Failure const& onFailure);

  // Score queue and file (ScoreQueue.cpp). Worker only, except in the
  // constructor and destructor.
  void submitAllScores(std::string const& file);
  // Never throws: a file that cannot be read leaves both collections empty.
  void loadFromCache(std::string const& file);
  // Never throws: a failed write is logged.
  void saveToCache(std::string const& file);
  std::string currentCacheFileName();

  // Constant after construction.
  Identity* const m_identity;          // not owned
  IdentityBase* const m_identityBase;  // held by each worker run

  // Worker only (constructor and destructor aside): no lock.
  std::list<ScoreToSend> m_scoresToSend;
  std::map<std::string, Result> m_cachedScores;

  std::atomic<bool> m_socialNetworkConnected;  // set on the host's thread, cleared on the worker

  TaskQueue<std::function<void()>> m_tasks;

  ServiceWorkers m_workers;  // joined
  std::vector<lang::Ptr<lang::event::Link>> m_eventLinks;
};

}  // namespace vnt
