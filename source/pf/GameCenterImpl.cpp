/*
 * Turns requests into calls on the platform's game service and the service's answers into listener
 * calls. Each request wraps its answer in a handler that holds a counted reference to the
 * implementation and reads the listener only when the answer arrives, so a facade destroyed in
 * between is simply not told. The service pointer is looked up once at construction, and without
 * one requests end with no answer. Views share one process-wide delegate that decides whose
 * listener hears of them and remembers where the leaderboard was left.
 */
#include "source/pf/GameCenterImpl.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "lang/Log.h"
#include "lang/Ptr.h"
#include "source/pf/GameService.h"

namespace pf {

std::atomic<bool> GameCenter::Impl::sm_isSupported{false};

namespace {

// The one view delegate of the process, made by the first view request. It reports
// to the listener of the facade that made it for as long as that facade lives, then
// to the next facade that shows a view (never to a listener whose facade is gone),
// and keeps the leaderboard's category and scope so the next view opens where the
// user left the last one.
struct GameCenterDelegate {
  explicit GameCenterDelegate(GameCenter::Impl* owner)
      : owner(owner), timeScope(GameService::TIME_SCOPE_ALL_TIME) {}
  // A counted reference, so isDetached() can still be asked after the owner's facade has been
  // destroyed.
  lang::Ptr<GameCenter::Impl> owner;
  std::string category;
  int64_t timeScope;
};
GameCenterDelegate* s_gameCenterDelegate = nullptr;  // never freed

// With facades A and B alive and A first to show a view, B's views report to A's listener; after A
// is destroyed, B's next view makes B the owner.
GameCenterDelegate& delegateFor(GameCenter::Impl* impl) {
  if (!s_gameCenterDelegate)
    s_gameCenterDelegate = new GameCenterDelegate(impl);
  else if (s_gameCenterDelegate->owner->isDetached())
    s_gameCenterDelegate->owner = impl;
  return *s_gameCenterDelegate;
}

// Truncation toward zero, clamped to the 64-bit range (a NaN gives 0): the plain
// conversion is undefined outside it.
int64_t toScoreValue(double score) {
  if (std::isnan(score)) return 0;
  // The bound is 2^63, which a double holds exactly while the largest int64_t does not, hence >=
  // here and a strict < for the lower bound, which is itself a valid value. Scores of 12.9 and
  // -12.9 become 12 and -12.
  if (score >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (score < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(score);
}

}  // namespace

// A service installed later is not picked up by this object, only by ones constructed afterwards.
// Popups start switched off.
GameCenter::Impl::Impl(GameCenterListener* listener)
    : m_listener(listener), m_popupsEnabled(false), m_detached(false), m_service(findGameService()) {
  sm_isSupported = m_service != nullptr;
}

GameCenter::Impl::~Impl() { m_listener = nullptr; }

void GameCenter::Impl::log(std::string const& text) {
  lang::log::log("GameCenter", __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG, "%s", text.c_str());
}

void GameCenter::Impl::start() {
  if (!m_service) return;
  lang::Ptr<Impl> self(this);
  // The listener is told the status after a failed sign-in too. Only the not-supported code
  // withdraws support; other errors are just logged.
  m_service->authenticateLocalPlayer([self](GameServiceError const* error) {
    if (error) {
      if (error->code == GameService::ERROR_NOT_SUPPORTED) sm_isSupported = false;
      log(error->description);
    }
    self->notifyListenerOfPlayerStatusChange();
  });
}

void GameCenter::Impl::notifyListenerOfPlayerStatusChange() {
  // Asks the service for the state instead of inferring it from the error. m_service is not null
  // here, since the sole caller is the handler that start() gave to that service.
  bool const signedOn = m_service->isLocalPlayerAuthenticated();
  if (GameCenterListener* l = listener()) l->onPlayerStatusChanged(signedOn);
  log(signedOn ? "Local player has signed on." : "Local player is signed off.");
}

bool GameCenter::Impl::isLocalPlayerAuthenticated() const {
  return m_service && m_service->isLocalPlayerAuthenticated();
}

GameCenterPlayer GameCenter::Impl::getLocalPlayer() const {
  // Signed off or without a service, the caller gets a default-constructed player.
  if (!isLocalPlayerAuthenticated()) return GameCenterPlayer();
  return m_service->getLocalPlayer();
}

void GameCenter::Impl::showLeaderboard() {
  GameCenterDelegate& d = delegateFor(this);
  if (!m_service) return;
  // Copied so that both handlers of this view report to the same owner, even if the delegate
  // passes to another facade while the view is open.
  lang::Ptr<Impl> owner = d.owner;
  m_service->presentLeaderboard(
      d.category, d.timeScope,
      [owner] {
        if (GameCenterListener* l = owner->listener()) l->onGameCenterViewPresenting();
      },
      [owner](std::string const& category, int64_t timeScope) {
        // Stored before the listener is called, so a listener that reopens the leaderboard from
        // its callback starts from the new position. It is stored even when no listener is left.
        s_gameCenterDelegate->category = category;
        s_gameCenterDelegate->timeScope = timeScope;
        if (GameCenterListener* l = owner->listener()) l->onGameCenterViewDismissed();
      });
}

void GameCenter::Impl::showAchievements() {
  // Shares the leaderboard's delegate for its owner only; category and scope stay as they were.
  GameCenterDelegate& d = delegateFor(this);
  if (!m_service) return;
  lang::Ptr<Impl> owner = d.owner;
  m_service->presentAchievements(
      [owner] {
        if (GameCenterListener* l = owner->listener()) l->onGameCenterViewPresenting();
      },
      [owner] {
        if (GameCenterListener* l = owner->listener()) l->onGameCenterViewDismissed();
      });
}

void GameCenter::Impl::postAchievement(std::string const& achievementId, float percentComplete, void* userData) {
  if (!m_service) return;
  lang::Ptr<Impl> self(this);
  // Shared by the immediate refusal and the service's reply. A null userData selects the listener
  // overload without that argument.
  auto answer = [self, achievementId, userData](bool success) {
    GameCenterListener* l = self->listener();
    if (!l) return;
    if (userData)
      l->onAchievementPosted(achievementId, success, userData);
    else
      l->onAchievementPosted(achievementId, success);
  };
  // The service would refuse these; answer at once instead of sending them.
  if (achievementId.empty() || !(percentComplete >= 0.0f && percentComplete <= 100.0f)) {
    log("postAchievement: empty identifier or progress outside 0 to 100");
    answer(false);
    return;
  }
  // The banner is requested only if the service can show one and popups are enabled at the moment
  // of posting.
  m_service->reportAchievement(achievementId, static_cast<double>(percentComplete),
                               m_service->supportsCompletionBanner() && m_popupsEnabled,
                               [answer](GameServiceError const* error) {
                                 if (error) log(error->description);
                                 answer(error == nullptr);
                               });
}

void GameCenter::Impl::postScore(std::string const& category, double score, void* userData) {
  if (!m_service) return;
  lang::Ptr<Impl> self(this);
  // The category goes out unchecked, unlike an achievement's identifier, and the fraction of the
  // score is lost: 99.9 is sent as 99.
  m_service->reportScore(category, toScoreValue(score), [self, category, userData](GameServiceError const* error) {
    if (error) log(error->description);
    GameCenterListener* l = self->listener();
    if (!l) return;
    if (userData)
      l->onScorePosted(category, error == nullptr, userData);
    else
      l->onScorePosted(category, error == nullptr);
  });
}

void GameCenter::Impl::retrieveAchievementProgress(void* userData) {
  // Without a listener the result would reach nobody, so no request is sent. The handler still
  // reads the listener again, as it may be detached while the request is under way.
  if (!listener()) {
    lang::log::log("", __FILE__, __func__, __LINE__, lang::log::PRIORITY_ERROR,
                   "No listener for GameCenter::retrieveAchievementProgress()");
    return;
  }
  if (!m_service) return;
  lang::Ptr<Impl> self(this);
  m_service->loadAchievements(
      [self, userData](std::vector<GameCenterAchievementProgress> const* progress, GameServiceError const* error) {
        bool success = true;
        if (error) {
          success = false;
          lang::log::log("", __FILE__, __func__, __LINE__, lang::log::PRIORITY_ERROR,
                         "Error getting achievement progress: %s", error->description.c_str());
        }
        std::vector<GameCenterAchievementProgress> list;
        if (progress) list = *progress;  // also the part that came with an error
        GameCenterListener* l = self->listener();
        if (!l) return;
        if (userData)
          l->onAchievementProgressRetrieved(success, list, userData);
        else
          l->onAchievementProgressRetrieved(success, list);
      });
}

void GameCenter::Impl::retrieveAchievementDescriptions(void* userData) {
  if (!listener()) {
    lang::log::log("", __FILE__, __func__, __LINE__, lang::log::PRIORITY_ERROR,
                   "No listener for GameCenter::retrieveAchievementDescriptions()");
    return;
  }
  if (!m_service) return;
  lang::Ptr<Impl> self(this);
  m_service->loadAchievementDescriptions([self, userData](
                                             std::vector<GameCenterAchievementDescription> const* descriptions,
                                             GameServiceError const* error) {
    bool success = true;
    if (error) {
      success = false;
      lang::log::log("", __FILE__, __func__, __LINE__, lang::log::PRIORITY_ERROR,
                     "Error getting achievement descriptions: %s", error->description.c_str());
    }
    // A null list from the service reaches the listener as an empty one; success depends on the
    // error alone.
    std::vector<GameCenterAchievementDescription> list;
    if (descriptions) list = *descriptions;
    GameCenterListener* l = self->listener();
    if (!l) return;
    if (userData)
      l->onAchievementDescriptionsRetrieved(success, list, userData);
    else
      l->onAchievementDescriptionsRetrieved(success, list);
  });
}

void GameCenter::Impl::retrieveFriends(void* userData) {
  // Covers a missing service as well as a signed-off player; in both cases the listener gets no
  // call.
  if (!isLocalPlayerAuthenticated()) return;
  lang::Ptr<Impl> self(this);
  GameService* service = m_service;
  // Takes two requests: first the friends' identifiers, then the players behind them. An error in
  // the first is reported at once and the second is never sent, so the listener hears one result
  // per call.
  m_service->loadFriendIdentifiers(
      [self, service, userData](std::vector<std::string> const& ids, GameServiceError const* error) {
        GameCenterListener* l = self->listener();
        if (!l) return;
        if (error) {
          if (userData)
            l->onFriendsRetrieved(false, std::vector<GameCenterPlayer>(), userData);
          else
            l->onFriendsRetrieved(false, std::vector<GameCenterPlayer>());
          return;
        }
        service->loadPlayers(ids, [self, userData](std::vector<GameCenterPlayer> const& players,
                                                   GameServiceError const* error) {
          std::vector<GameCenterPlayer> friends;
          // Players that arrive with an error are dropped, whereas achievement progress passes on
          // a partial list.
          if (!error) friends = players;
          GameCenterListener* l = self->listener();
          if (!l) return;
          if (userData)
            l->onFriendsRetrieved(error == nullptr, friends, userData);
          else
            l->onFriendsRetrieved(error == nullptr, friends);
        });
      });
}

// Needs a service but, unlike retrieveFriends, does not check that the local player is signed in.
void GameCenter::Impl::retrievePlayers(std::vector<std::string> const& playerIds, void* userData) {
  if (!m_service) return;
  lang::Ptr<Impl> self(this);
  m_service->loadPlayers(playerIds, [self, userData](std::vector<GameCenterPlayer> const& players,
                                                     GameServiceError const* error) {
    GameCenterListener* l = self->listener();
    if (!l) return;
    std::vector<GameCenterPlayer> list;
    if (!error) list = players;
    if (userData)
      l->onPlayersRetrieved(error == nullptr, list, userData);
    else
      l->onPlayersRetrieved(error == nullptr, list);
  });
}

bool GameCenter::Impl::isPlatformAchievementPopupSupported() { return m_service && m_service->supportsCompletionBanner(); }

// The stored switch may be on without banner support; this still answers false then.
bool GameCenter::Impl::isPlatformAchievementPopupEnabled() { return isPlatformAchievementPopupSupported() && m_popupsEnabled; }

}  // namespace pf
