#pragma once

// SDK-internal: games do not include this header.

#include <atomic>
#include <cstdint>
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
// Queued scores and kept results belong to the account signed in when the game
// made the call: each account has its own file, and a task reads and changes only
// the file of its call's account, and sends that account's queue only while that
// account is signed in (under its token). The file is the queue: every change is
// one read, change and write under the file's lock, so other leaderboards of the
// account, in this process or another, add and remove entries beside this one
// without losing any. A send first claims the entries no other writer's send
// holds, under that lock (a claim lapses after a few exchange bounds, or once
// its process is gone), so each entry goes out once across writers; an own
// entry another writer's send holds is answered as kept (ERROR_NETWORK). A
// writer that settles another's entry leaves its answer in the file for the
// entry's owner.
// Entries and results are kept in memory too, so a file that cannot be read or
// written changes no outcome while the object lives: an entry the file refused
// goes out with the next send, and its failure is answered ERROR_OTHER rather
// than as kept (ERROR_NETWORK).
//
// The destructor (host's thread) stops the kit, which aborts the exchange in
// flight and drops every result not yet delivered; the tasks still queued then
// run without the network (submissions still enter the queue). It tries once
// more to store the entries its file refused, and returns; nothing leaves it.
class Leaderboard::Impl {
 public:
  // One queued score with the callbacks of the call that queued it; entries
  // read back from the file have none. The id names the entry in the file for
  // every writer of the account's queue; a send under way holds it by its claim
  // until claimedUntil (milliseconds since the epoch).
  struct ScoreToSend {
    Score score;
    SubmitSuccess onSuccess;
    Failure onFailure;
    std::string id;
    std::string claim;
    int64_t claimedUntil;
  };
  using Queue = std::list<ScoreToSend>;
  using Results = std::map<std::string, Result>;
  // Answers a writer left for entries of others it settled, oldest first: entry
  // id, and -1 for sent or the ErrorCode of the refusal.
  using Answers = std::list<std::pair<std::string, int>>;
  // A change of the file this object owes after its send, not yet written: the
  // entry leaves the queue (code: the answer left for its owner, -1 for sent,
  // -2 for none), or only its claim goes (cleared).
  struct Unsettled {
    std::string id;
    std::string claim;
    bool remove;
    int code;
  };
  // What the file holds.
  struct Content {
    Queue queue;
    Results cached;
    Answers answers;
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

  // The file's object: {"scoresToSend": [{"id", "score": text}], "cachedScores":
  // [{"leaderBoardId", "rank", "score": text}]}, scores in Score::toString text.
  static util::JSON toJSON(Queue const& queue, Results const& cached);
  // Reads such an object into a queue (entries without callbacks) and results,
  // keeping the first result of a key; an entry without an id (written before
  // entries had one) gets one made of its place and text, the same for every
  // reader. Throws the JSON errors for any other value, leaving both as they
  // were.
  static void fromJSON(util::JSON const& json, Queue& queue, Results& cached);
  // The whole file: the above, with each entry's claim ("claim", "claimedUntil")
  // and the answers ("answeredScores": [{"id", "code"}]) when there are any.
  static util::JSON toJSON(Content const& content);
  static void fromJSON(util::JSON const& json, Content& content);

 private:
  // The account a call was made for, and its file.
  struct Account {
    std::string id;
    std::string file;
  };
  using Task = std::function<void(Account const& account)>;

  // An entry this object added, until it leaves its account's queue.
  struct Own {
    std::string file;
    ScoreToSend entry;
    bool stored;  // written to the file: missing from it later, another writer took it
  };

  // Queues `task` for the account signed in now.
  void enqueue(Task const& task);
  void drain();
  // Runs the tasks still queued, on this thread.
  void runQueued();
  // True once the destructor began: nothing goes to the network any more.
  bool offline() const { return m_workers.stopping(); }
  void post(std::function<void()> const& fn) { m_workers.post(fn); }
  void fail(Failure const& onFailure, ErrorCode code);
  // The account signed in now (any thread); empty when none.
  std::string signedInAccount() const;
  // GET of `request` under the token of `accountId`: after an account switch it
  // is refused before anything is sent (status -1); an empty id takes any
  // account's token. Throws vnt::Exception.
  net::HttpResponse get(std::string const& accountId, ServiceRequest const& request);
  // The shared part of queryScores and matchmake (their replies are read only
  // for a success callback).
  void runQuery(Account const& account, std::string const& leaderboardId, std::string const& level,
                ServiceRequest const& request, ResultsSuccess const& onSuccess, Failure const& onFailure);

  // Score queue and file (ScoreQueue.cpp). Worker only, except in the
  // destructor.
  void addScores(Account const& account, std::vector<Score> const& scores, SubmitSuccess const& onSuccess,
                 Failure const& onFailure);
  void submitAllScores(Account const& account);
  // Before a read: anything leaving the send unexpectedly fails the read's call
  // too (ERROR_OTHER) and goes on to the queue's log.
  void submitAllScoresBefore(Account const& account, Failure const& onFailure);
  // Stores the entries of `file` that it refused so far.
  void storeOwn(std::string const& file);
  // Under the file's lock: writes what this object owes the file, answers its own
  // entries that another writer settled, and (with `claim`) claims every entry
  // no live claim holds. The entries to send; none when the file could not be
  // changed.
  Queue claimEntries(std::string const& file, std::string const& claim);
  // After the send of `sent` under `claim`: -1 sent, else the ErrorCode.
  void settle(std::string const& file, std::string const& claim, Queue const& sent, int code);
  // Answers own entry `own` with `code` (-1: sent).
  void answer(Own& own, int code);
  // The result kept for `key`: the file's, else the one this object fetched.
  bool findCached(Account const& account, std::string const& key, Result& result);
  void keepResult(Account const& account, std::string const& key, Result const& result);
  // Reads the file under its lock; false when it cannot be read (a missing or
  // damaged file reads as empty).
  static bool readFile(std::string const& file, Content& content);
  // Reads the file, lets `change` alter what it holds and writes it back when
  // `change` says it changed it, as one step under the file's lock. Never
  // throws std exceptions: false, and a log line, when the file could not be
  // read or written.
  static bool updateFile(std::string const& file, std::function<bool(Content&)> const& change);

  // Constant after construction.
  Identity* const m_identity;          // not owned
  IdentityBase* const m_identityBase;  // held by each worker run

  // Worker only (destructor aside): no lock.
  std::list<Own> m_own;
  std::map<std::string, Results> m_fetched;  // by file: results this object fetched
  std::map<std::string, std::vector<Unsettled>> m_unsettled;  // by file

  std::atomic<bool> m_socialNetworkConnected;  // set on the host's thread, cleared on the worker

  TaskQueue<std::function<void()>> m_tasks;

  ServiceWorkers m_workers;  // joined
  std::vector<lang::Ptr<lang::event::Link>> m_eventLinks;
};

}  // namespace vnt
