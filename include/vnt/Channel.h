#pragma once

#include <string>

namespace vnt {

// The video channel.
class Channel {
 public:
  // Plays the channel's interface sounds; the game may supply its own. The
  // channel keeps a plain pointer: the engine must outlive the channel. Called on
  // the host's thread only. playAudio may throw a std::exception, which the
  // channel logs.
  class AudioEngine {
   public:
    virtual ~AudioEngine() {}
    // Loads the sound file at `path` (relative; its meaning is the engine's) and
    // makes it playable under `name`.
    virtual void createAudio(std::string const& path, std::string const& name) = 0;
    virtual void releaseAudio(std::string const& name) = 0;
    virtual void playAudio(std::string const& name) = 0;
  };
};

}  // namespace vnt
