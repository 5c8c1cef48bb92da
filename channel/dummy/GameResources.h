#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace game {

// The resource manager of a game engine, as the channel's sound engine uses it.
// In this library it is a placeholder: it loads and plays nothing.
class Resources {
 public:
  void createAudio(std::string const& file, std::string const& name, bool flag);
  void releaseAudio(std::string const& name);
  // Returns 0.
  int playAudio(std::string const& name, float volume, bool loop, int channel) const;
};

}  // namespace game
