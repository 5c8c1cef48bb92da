// Linux has no platform game service: nothing is found unless one is installed.
#include <atomic>

#include "source/pf/GameService.h"

namespace pf {

namespace {
std::atomic<GameService*> s_installed{nullptr};
}  // namespace

GameService* findGameService() { return s_installed.load(std::memory_order_acquire); }

void installGameService(GameService* service) { s_installed.store(service, std::memory_order_release); }

}  // namespace pf
