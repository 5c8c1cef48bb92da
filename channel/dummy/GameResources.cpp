/*
 * Every argument is ignored and no state is kept, so call order is irrelevant.
 */
#include "channel/dummy/GameResources.h"

namespace game {

void Resources::createAudio(std::string const&, std::string const&, bool) {}

void Resources::releaseAudio(std::string const&) {}

int Resources::playAudio(std::string const&, float, bool, int) const { return 0; }

}  // namespace game
