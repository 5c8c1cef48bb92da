#pragma once

#include <string>

namespace vnt {

class Identity;

// The video channel: opens the channel's page, tells how many new videos wait,
// and opens the channel from a deep link. The channel's memory (watched videos,
// time stamps, view data) is kept across runs in the local store "channel.data".
//
// Threads: call from the host's thread. The configuration is fetched once, off the
// host's thread; every listener callback runs on the host's thread, inside
// vnt::Application::update or inside a call the game made
// (cancelChannelViewLoading, vnt::Application::activate). The game may destroy
// the channel inside any of its callbacks; nothing is called afterwards. The
// identity and the audio engine must outlive the channel.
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

  // The game's listener. Nothing is said when the page covers the channel.
  class Listener {
   public:
    virtual ~Listener() {}
    virtual void onChannelLoadingFailed() = 0;
    virtual void onChannelShown() = 0;
    virtual void onChannelClosed() = 0;
    virtual void onChannelCancelled() = 0;
    // The number of new videos changed to `count`.
    virtual void onNewChannelContentUpdated(int count) = 0;
  };

  // What openChannelView shows.
  struct Params {
    // Language of the page; empty: the device's first preferred language.
    std::string locale;
    // Size in pixels; when either is 0 the display size is used.
    int width = 0;
    int height = 0;
    // Handed once to the page as its "opening" value.
    std::string opening;
    // Where in the game the channel was opened (analytics).
    std::string entryPoint;
    bool nativeVideoPlayer = false;
    std::string clientId;
    // Channel to show; empty: the front page.
    std::string channelId;
    // A video to play at once instead of the page; empty: none.
    std::string videoId;
    // Channel group; empty: the default group.
    std::string groupId;
  };

  // `listener` may be null (the global events of the channel are still posted).
  // Throws vnt::Exception for a null identity. `audioEngine` may be null.
  Channel(Listener* listener, Identity* identity, AudioEngine* audioEngine);
  ~Channel();
  Channel(Channel const&) = delete;
  Channel& operator=(Channel const&) = delete;

  void openChannelView(Params const& params);
  // Cancels a page that is still loading; the listener hears onChannelCancelled
  // before this returns. Does nothing otherwise.
  void cancelChannelViewLoading();
  // True while a channel screen exists.
  bool isChannelViewOpened();
  // Asks for the number of new videos when the last check is 12 hours old; true
  // when a request was started. The answer arrives as onNewChannelContentUpdated.
  bool updateNewContent();
  // The stored number of new videos.
  int numOfNewContent() const;
  // A back-key press for the channel page.
  void navigateBackChannelView();
  // Opens the channel from a deep link: a group link shows that channel, any
  // other link plays the video it names. A non-empty `backButton` makes the page
  // show its back button.
  void loadFromUrl(std::string const& url, int width, int height, std::string const& locale,
                   std::string const& opening, std::string const& entryPoint, bool nativeVideoPlayer,
                   std::string const& clientId, std::string const& backButton);

  class Impl;

 private:
  Impl* m_impl;  // owned
};

}  // namespace vnt
