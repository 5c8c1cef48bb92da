#pragma once

#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

struct GameCenterPlayer {
  std::string playerID;
  std::string alias;
};

struct GameCenterAchievementProgress {
  std::string identifier;
  bool completed = false;
  double percentComplete = 0.0;
};

struct GameCenterAchievementDescription {
  std::string identifier;
  std::string title;
  std::string groupIdentifier;
  std::string achievedDescription;
  std::string unachievedDescription;
  bool hidden = false;
  bool replayable = false;
  int maximumPoints = 0;
};

// Every answer of a GameCenter. A request given a non-null `userData` answers
// through the overload that hands the same pointer back, one given null through
// the overload without it. `success` is true when the game service reported no
// error. The facade never deletes its listener.
class GameCenterListener {
 public:
  // A sign-in attempt has completed.
  virtual void onPlayerStatusChanged(bool signedOn) = 0;
  // A leaderboard or achievement view is about to be shown, or was closed.
  virtual void onGameCenterViewPresenting() = 0;
  virtual void onGameCenterViewDismissed() = 0;
  virtual void onAchievementDescriptionsRetrieved(bool success,
                                                  std::vector<GameCenterAchievementDescription> descriptions) = 0;
  virtual void onAchievementDescriptionsRetrieved(bool success,
                                                  std::vector<GameCenterAchievementDescription> descriptions,
                                                  void* userData) = 0;
  virtual void onAchievementProgressRetrieved(bool success, std::vector<GameCenterAchievementProgress> progress) = 0;
  virtual void onAchievementProgressRetrieved(bool success, std::vector<GameCenterAchievementProgress> progress,
                                              void* userData) = 0;
  virtual void onFriendsRetrieved(bool success, std::vector<GameCenterPlayer> friends) = 0;
  virtual void onFriendsRetrieved(bool success, std::vector<GameCenterPlayer> friends, void* userData) = 0;
  virtual void onPlayersRetrieved(bool success, std::vector<GameCenterPlayer> const& players) = 0;
  virtual void onPlayersRetrieved(bool success, std::vector<GameCenterPlayer> const& players, void* userData) = 0;
  virtual void onAchievementPosted(std::string const& achievementId, bool success) = 0;
  virtual void onAchievementPosted(std::string const& achievementId, bool success, void* userData) = 0;
  virtual void onScorePosted(std::string const& category, bool success) = 0;
  virtual void onScorePosted(std::string const& category, bool success, void* userData) = 0;
  virtual ~GameCenterListener() = default;
};

// The platform's game service: player sign-in, scores, achievements, friends and
// their views. Linux has no such service: isSupported() is false, no sign-in
// starts, and no request is ever answered (the two achievement retrievals only log
// when no listener is set).
//
// Requests return at once; answers come from the game service's completion
// handlers, on the thread on which it runs them. An answer that arrives after the
// facade was destroyed is dropped; a service answering on another thread must not
// race the facade's destruction, which takes no lock.
class GameCenter : public lang::Object {
 public:
  class Impl;

  // Starts the sign-in when the service exists. The listener may be null.
  explicit GameCenter(GameCenterListener* listener);
  ~GameCenter() override;

  // Whether the game service exists; false before the first facade is made, and
  // after a sign-in refused because the platform does not support the service.
  static bool isSupported();

  bool isLocalPlayerAuthenticated() const;
  // Signing in starts by itself; this answers false.
  bool beginUserInitiatedSignIn();
  // Both fields empty when nobody is signed in.
  GameCenterPlayer getLocalPlayer() const;

  void showLeaderboard();
  void showAchievements();

  // `percentComplete` from 0 to 100.
  void postAchievement(std::string const& achievementId, float percentComplete, void* userData);
  // Reports the score truncated toward zero.
  void postScore(std::string const& category, double score, void* userData);
  void retrieveAchievementProgress(void* userData);
  void retrieveAchievementDescriptions(void* userData);
  // Only while signed in; otherwise dropped without an answer.
  void retrieveFriends(void* userData);
  void retrievePlayers(std::vector<std::string> const& playerIds, void* userData);

  bool isPlatformAchievementPopupSupported();
  bool isPlatformAchievementPopupEnabled();
  void enablePlatformAchievementPopups(bool enabled);

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace pf
