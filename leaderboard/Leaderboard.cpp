/*
 * Passes each leaderboard call of the public class on to its Impl, which holds the state and does
 * the work. Parameters are not checked here: the Impl's tasks do that and report bad ones through
 * the failure callback. A null identity is the exception, refused by a throw while the object is
 * being built.
 */
#include "vnt/Leaderboard.h"

#include "leaderboard/LeaderboardImpl.h"
#include "vnt/Exception.h"

namespace vnt {

Leaderboard::Leaderboard(Identity* identity) : m_impl(nullptr) {
  // Checked before the Impl exists, because its initialiser list already calls getIdentityBase()
  // on the pointer.
  if (!identity) throw Exception("Leaderboard::Leaderboard: Invalid 'identity' argument.");
  m_impl = new Impl(identity);
}

// Not a plain release: the Impl's destructor runs the tasks still queued on this thread and writes
// what is not stored yet.
Leaderboard::~Leaderboard() { delete m_impl; }

void Leaderboard::fetchScore(std::string const& leaderboardId, std::string const& level, ResultSuccess const& onSuccess,
                             Failure const& onFailure) {
  m_impl->fetchScore(leaderboardId, level, onSuccess, onFailure);
}

void Leaderboard::fetchScores(std::vector<std::string> const& accountIds, std::string const& leaderboardId,
                              std::string const& level, ResultsSuccess const& onSuccess, Failure const& onFailure) {
  m_impl->fetchScores(accountIds, leaderboardId, level, onSuccess, onFailure);
}

void Leaderboard::queryScores(QueryParams const& params, ResultsSuccess const& onSuccess, Failure const& onFailure) {
  m_impl->queryScores(params, onSuccess, onFailure);
}

void Leaderboard::matchmake(std::string const& leaderboardId, std::string const& level, int32_t offset, uint32_t amount,
                            ResultsSuccess const& onSuccess, Failure const& onFailure) {
  m_impl->matchmake(leaderboardId, level, offset, amount, onSuccess, onFailure);
}

void Leaderboard::fetchLeaderboardIds(IdsSuccess const& onSuccess, Failure const& onFailure) {
  m_impl->fetchLeaderboardIds(onSuccess, onFailure);
}

void Leaderboard::submitScore(Score const& score, SubmitSuccess const& onSuccess, Failure const& onFailure) {
  m_impl->submitScore(score, onSuccess, onFailure);
}

void Leaderboard::submitScores(std::vector<Score> const& scores, SubmitSuccess const& onSuccess,
                               Failure const& onFailure) {
  m_impl->submitScores(scores, onSuccess, onFailure);
}

}  // namespace vnt
