#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// The game's client of the leaderboard service: the player's score on a level,
// the scores of friends, the top of a level or the scores around the player,
// matchmaking candidates and the application's leaderboard ids. The last score
// fetched per level is kept and answers fetchScore when the service is out of
// reach. Submitted scores wait in a queue that goes out, encrypted, in one
// request before every later fetch, query or match; the queue and the kept
// scores live in an encrypted file per account, so they survive failures and
// restarts.
//
// Threads: call from the host's thread. Calls return at once; the work runs in
// call order on the service's one worker (joined policy of the worker kit) and
// every callback runs later on the host's thread inside
// vnt::Application::update. Empty callbacks are skipped. The destructor aborts
// the exchange in flight, lets the remaining calls run without the network
// (submitted scores still enter the queue), saves the file and returns; nothing
// is called afterwards. The identity must outlive the leaderboard.
class Leaderboard {
 public:
  enum ErrorCode {
    ERROR_NOT_FOUND = 0,    // HTTP 404
    ERROR_BAD_REQUEST = 1,  // HTTP 400 (any 4xx for submissions) or invalid arguments
    ERROR_OTHER = 2,        // any other status, an unreadable reply; for submissions: neither sent nor stored
    ERROR_NETWORK = 3       // no HTTP status; for submissions also 5xx (the score is kept)
  };

  // One player's score on one level. Scores compare by points alone.
  class Score {
   public:
    Score();
    explicit Score(std::string const& level);
    Score(std::string const& level, std::string const& accountId);
    Score(Score const& other);
    Score& operator=(Score const& other);
    ~Score();

    std::string const& getLevel() const;
    std::string const& getAccountId() const;
    // -1 until set.
    int64_t getPoints() const;
    void setPoints(int64_t points);

    void setProperty(std::string const& key, std::string const& value);
    bool hasProperty(std::string const& key) const;
    // "" for a key the score does not have.
    std::string const& getProperty(std::string const& key) const;
    std::map<std::string, std::string> const& getProperties() const;

    // A JSON text of the whole score, and back; fromString throws the JSON
    // errors (util::JSON::JSONException) for text that is not such a score.
    std::string toString() const;
    static Score fromString(std::string const& text);

    class Impl;

   private:
    Impl* m_impl;  // owned
  };

  // A score with its leaderboard id and the player's rank.
  class Result {
   public:
    Result();
    Result(std::string const& leaderboardId, int64_t rank, Score const& score);
    Result(Result const& other);
    Result& operator=(Result const& other);
    ~Result();

    std::string const& getLeaderboardId() const;
    // -1 when no rank is known.
    int64_t getRank() const;
    Score const& getScore() const;

    class Impl;

   private:
    Impl* m_impl;  // owned
  };

  // The arguments of queryScores.
  class QueryParams {
   public:
    // Any value but WINDOW_TOP asks for the neighbours (a fixed underlying type:
    // other values are valid ones).
    enum WindowType : int { WINDOW_TOP = 0, WINDOW_NEIGHBORS = 1 };

    QueryParams();
    QueryParams(QueryParams const& other);
    QueryParams& operator=(QueryParams const& other);
    ~QueryParams();

    std::string const& getLeaderboardId() const;
    void setLeaderboardId(std::string const& leaderboardId);
    std::string const& getLevel() const;
    void setLevel(std::string const& level);
    WindowType getWindow() const;
    void setWindow(WindowType window);
    uint32_t getFetchLimit() const;
    void setFetchLimit(uint32_t fetchLimit);

    class Impl;

   private:
    Impl* m_impl;  // owned
  };

  typedef std::function<void(Result const& result)> ResultSuccess;
  typedef std::function<void(std::vector<Result> const& results)> ResultsSuccess;
  typedef std::function<void(std::vector<std::string> const& leaderboardIds)> IdsSuccess;
  typedef std::function<void()> SubmitSuccess;
  typedef std::function<void(ErrorCode code)> Failure;

  class Impl;

  // Throws vnt::Exception "Leaderboard::Leaderboard: Invalid 'identity'
  // argument." for a null identity. Reads the account's file.
  explicit Leaderboard(Identity* identity);
  ~Leaderboard();
  Leaderboard(Leaderboard const&) = delete;
  Leaderboard& operator=(Leaderboard const&) = delete;

  // The player's score; when the service cannot be reached or answers with
  // anything but 400 or 404, the score last fetched for the level, if any.
  void fetchScore(std::string const& leaderboardId, std::string const& level, ResultSuccess const& onSuccess,
                  Failure const& onFailure);
  // The scores of the given accounts; with none, of the player's friends.
  void fetchScores(std::vector<std::string> const& accountIds, std::string const& leaderboardId,
                   std::string const& level, ResultsSuccess const& onSuccess, Failure const& onFailure);
  // The top of a level, or the scores around the player.
  void queryScores(QueryParams const& params, ResultsSuccess const& onSuccess, Failure const& onFailure);
  // Matchmaking candidates: `amount` of them, `offset` ranks away from the player.
  void matchmake(std::string const& leaderboardId, std::string const& level, int32_t offset, uint32_t amount,
                 ResultsSuccess const& onSuccess, Failure const& onFailure);
  void fetchLeaderboardIds(IdsSuccess const& onSuccess, Failure const& onFailure);
  // Queues the score and sends the whole queue. The callbacks tell the outcome
  // of the request that carried it; a failure without an HTTP status, or a 5xx,
  // keeps the queue for the next call (the callbacks are then spent), any 4xx
  // drops the whole queue. A score its file could not store fails with
  // ERROR_OTHER instead of ERROR_NETWORK: it stays queued in memory and goes out
  // with the next call while this object lives, and is lost with it. A score
  // another leaderboard of the account is sending reports ERROR_NETWORK (kept).
  // A score needs a level and points of 0 or more.
  void submitScore(Score const& score, SubmitSuccess const& onSuccess, Failure const& onFailure);
  // The same for several scores, reported once; an empty list, or one holding an
  // invalid score, queues nothing and fails with ERROR_BAD_REQUEST.
  void submitScores(std::vector<Score> const& scores, SubmitSuccess const& onSuccess, Failure const& onFailure);

 private:
  Impl* m_impl;  // owned
};

bool operator==(Leaderboard::Score const& a, Leaderboard::Score const& b);
bool operator!=(Leaderboard::Score const& a, Leaderboard::Score const& b);
bool operator<(Leaderboard::Score const& a, Leaderboard::Score const& b);
bool operator<=(Leaderboard::Score const& a, Leaderboard::Score const& b);
bool operator>(Leaderboard::Score const& a, Leaderboard::Score const& b);
bool operator>=(Leaderboard::Score const& a, Leaderboard::Score const& b);

}  // namespace vnt
