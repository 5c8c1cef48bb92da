#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pf/GameCenter.h"

namespace pf {

// What GameCenter relies on of the platform's game service. Each handler is called
// once, on whatever thread the service chooses; `error` is null on success.
struct GameServiceError {
  int code;
  std::string description;
};

class GameService {
 public:
  // Code of an error that means the platform does not support the service.
  static int const ERROR_NOT_SUPPORTED = 16;
  // The leaderboard's all-time scope.
  static int64_t const TIME_SCOPE_ALL_TIME = 2;

  using Completion = std::function<void(GameServiceError const* error)>;
  using IdentifiersHandler = std::function<void(std::vector<std::string> const& ids, GameServiceError const* error)>;
  using PlayersHandler = std::function<void(std::vector<GameCenterPlayer> const& players, GameServiceError const* error)>;
  // A null list: the service sent none (an error may come with a partial list).
  using ProgressHandler =
      std::function<void(std::vector<GameCenterAchievementProgress> const* progress, GameServiceError const* error)>;
  using DescriptionsHandler = std::function<void(std::vector<GameCenterAchievementDescription> const* descriptions,
                                                 GameServiceError const* error)>;
  using LeaderboardClosed = std::function<void(std::string const& category, int64_t timeScope)>;

  virtual ~GameService() = default;

  virtual void authenticateLocalPlayer(Completion const& done) = 0;
  virtual bool isLocalPlayerAuthenticated() = 0;
  virtual GameCenterPlayer getLocalPlayer() = 0;
  virtual void loadFriendIdentifiers(IdentifiersHandler const& done) = 0;
  virtual void loadPlayers(std::vector<std::string> const& ids, PlayersHandler const& done) = 0;

  // Whether an achievement can show the platform's own banner when it completes.
  virtual bool supportsCompletionBanner() = 0;
  virtual void reportAchievement(std::string const& id, double percentComplete, bool showCompletionBanner,
                                 Completion const& done) = 0;
  virtual void loadAchievements(ProgressHandler const& done) = 0;
  virtual void loadAchievementDescriptions(DescriptionsHandler const& done) = 0;
  virtual void reportScore(std::string const& category, int64_t value, Completion const& done) = 0;

  // Shows a view over the application's window: `presenting` runs once the view is
  // made, just before it shows; `closed` when the user has closed it (with the
  // category and scope it was left at). False when no view could be made.
  virtual bool presentLeaderboard(std::string const& category, int64_t timeScope,
                                  std::function<void()> const& presenting, LeaderboardClosed const& closed) = 0;
  virtual bool presentAchievements(std::function<void()> const& presenting, std::function<void()> const& closed) = 0;
};

// The platform's game service, or null where the platform has none.
GameService* findGameService();
// Makes `service` (not owned; null removes it) what findGameService answers from
// then on. A platform layer with a real service, or a test, installs one.
void installGameService(GameService* service);

}  // namespace pf
