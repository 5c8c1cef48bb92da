#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "pf/GameCenter.h"

namespace pf {

class GameService;

// The portable side of GameCenter: turns the platform game service's answers into
// listener calls. Completion handlers hold a reference to this object, so they
// stay safe after the facade is gone; the facade detaches the listener first, and
// answers arriving later reach nobody.
class GameCenter::Impl : public lang::Object {
 public:
  explicit Impl(GameCenterListener* listener);
  ~Impl() override;

  // Starts the sign-in when the platform has a game service. Called by the facade
  // once it holds this object (handlers may run inside the call).
  void start();
  // Drops the listener: the facade is gone.
  void detach() {
    m_listener.store(nullptr);
    m_detached = true;
  }
  bool isDetached() const { return m_detached; }
  GameCenterListener* listener() const { return m_listener.load(); }

  bool isLocalPlayerAuthenticated() const;
  GameCenterPlayer getLocalPlayer() const;
  void showLeaderboard();
  void showAchievements();
  void postAchievement(std::string const& achievementId, float percentComplete, void* userData);
  void postScore(std::string const& category, double score, void* userData);
  void retrieveAchievementProgress(void* userData);
  void retrieveAchievementDescriptions(void* userData);
  void retrieveFriends(void* userData);
  void retrievePlayers(std::vector<std::string> const& playerIds, void* userData);
  bool isPlatformAchievementPopupSupported();
  bool isPlatformAchievementPopupEnabled();
  void enablePlatformAchievementPopups(bool enabled) { m_popupsEnabled = enabled; }

  // Debug record under the tag "GameCenter".
  static void log(std::string const& text);

  // Written by each construction and by a sign-in the platform refuses.
  static std::atomic<bool> sm_isSupported;

 private:
  void notifyListenerOfPlayerStatusChange();

  // Not owned; atomic because answers may read it on the service's thread.
  std::atomic<GameCenterListener*> m_listener;
  bool m_popupsEnabled;
  bool m_detached;
  GameService* m_service;  // the platform's, or null
};

}  // namespace pf
