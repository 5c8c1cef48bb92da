/*
 * Public face of the game service: nearly every call goes straight to a reference-counted
 * implementation object, which outlives this one while answers are pending. Construction starts
 * the sign-in and destruction cuts the listener off.
 */
#include "pf/GameCenter.h"

#include "source/pf/GameCenterImpl.h"

namespace pf {

// The sign-in starts in the body, after m_impl has taken its reference, because start() makes and
// drops a reference of its own and its handler may run before it returns.
GameCenter::GameCenter(GameCenterListener* listener) : m_impl(new Impl(listener)) { m_impl->start(); }

// Answers still on their way hold the implementation; they must not reach a
// listener whose facade is gone.
GameCenter::~GameCenter() { m_impl->detach(); }

// False until a first GameCenter has been constructed, since construction is what looks for the
// service.
bool GameCenter::isSupported() { return Impl::sm_isSupported; }
bool GameCenter::isLocalPlayerAuthenticated() const { return m_impl->isLocalPlayerAuthenticated(); }
// Starts nothing; the sign-in is begun by the constructor alone.
bool GameCenter::beginUserInitiatedSignIn() { return false; }
GameCenterPlayer GameCenter::getLocalPlayer() const { return m_impl->getLocalPlayer(); }
void GameCenter::showLeaderboard() { m_impl->showLeaderboard(); }
void GameCenter::showAchievements() { m_impl->showAchievements(); }

void GameCenter::postAchievement(std::string const& achievementId, float percentComplete, void* userData) {
  m_impl->postAchievement(achievementId, percentComplete, userData);
}
void GameCenter::postScore(std::string const& category, double score, void* userData) {
  m_impl->postScore(category, score, userData);
}
void GameCenter::retrieveAchievementProgress(void* userData) { m_impl->retrieveAchievementProgress(userData); }
void GameCenter::retrieveAchievementDescriptions(void* userData) {
  m_impl->retrieveAchievementDescriptions(userData);
}
void GameCenter::retrieveFriends(void* userData) { m_impl->retrieveFriends(userData); }
void GameCenter::retrievePlayers(std::vector<std::string> const& playerIds, void* userData) {
  m_impl->retrievePlayers(playerIds, userData);
}
bool GameCenter::isPlatformAchievementPopupSupported() { return m_impl->isPlatformAchievementPopupSupported(); }
bool GameCenter::isPlatformAchievementPopupEnabled() { return m_impl->isPlatformAchievementPopupEnabled(); }
void GameCenter::enablePlatformAchievementPopups(bool enabled) { m_impl->enablePlatformAchievementPopups(enabled); }

}  // namespace pf
