#pragma once

// The leaderboard service of the test cloud, "/leaderboard/1.0/", one score per
// account and level (the highest one kept), shared by every leaderboard id:
//   POST score            "EM: 1", a JSON content type and a body of URL-safe
//                         Base64 of AES-128-CBC (zero IV, PKCS#7) under the first
//                         16 bytes of the SHA-1 of the caller's token, holding
//                         JSON objects back to back: {"level", "score":
//                         {"points", properties}}; 400 for anything else, {}
//   GET  K                {"scores": [the caller's]}; 404 when none
//   GET  K/query/friends  the scores of the "friends" accounts in their order;
//                         without any, the caller's own
//   GET  K/query/top      the first "amount" scores by rank
//   GET  K/query/neighbors "amount" scores around the caller's; 404 without one
//   GET  K/match          "amount" other players from the caller's rank moved by
//                         "offset"; 404 without a score of the caller
//   GET  types            {"leaderboards": ids}
// K is a leaderboard id, "-" and the level, percent-encoded as one segment; an
// unknown id gives 404. Score elements: {"accountId", "score": {"points",
// "ranking": {"rank"}, properties (numbers when they read as one)}}. Every call
// needs an account's access token.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testcloud {

class TestCloud;

struct LeaderboardScore {
  int64_t points = 0;
  std::map<std::string, std::string> properties;
};

class LeaderboardServiceState {
 public:
  LeaderboardServiceState();

  void setLeaderboards(std::vector<std::string> const& ids);
  std::vector<std::string> leaderboards() const;
  // Keeps the higher of the stored and the given points.
  void putScore(std::string const& account, std::string const& level, LeaderboardScore const& score);
  bool findScore(std::string const& account, std::string const& level, LeaderboardScore& out) const;
  // (account, score) of a level, best first (ties by account id).
  std::vector<std::pair<std::string, LeaderboardScore>> ranking(std::string const& level) const;

  // Every accepted submission: the compact text of each object, in order.
  std::vector<std::vector<std::string>> submissions() const;
  void addSubmission(std::vector<std::string> const& objects);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_leaderboards;                                  // guarded by m_mutex
  std::map<std::string, std::map<std::string, LeaderboardScore>> m_scores;  // guarded by m_mutex; level -> account
  std::vector<std::vector<std::string>> m_submissions;                      // guarded by m_mutex
};

LeaderboardServiceState& leaderboardService(TestCloud& cloud);

// The submission text of a body under a token, decrypted with OpenSSL; false when
// it is not one.
bool decryptScores(std::string const& body, std::string const& token, std::string& text);
// Back-to-back JSON objects cut apart; false when the text is not such a row.
bool splitObjects(std::string const& text, std::vector<std::string>& objects);

}  // namespace testcloud
