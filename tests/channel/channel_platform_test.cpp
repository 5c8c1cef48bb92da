/*
 * Pins down what the channel's platform hooks do where there is no real platform behind them:
 * launch options read as empty or false even after being set, and the audio engine accepts calls
 * without playing anything. Both tests need no setup beyond a placeholder resource manager.
 */
#include <gtest/gtest.h>

#include <string>

#include "channel/ChannelLaunchOption.h"
#include "channel/ChannelTarvixAudioEngine.h"
#include "channel/dummy/GameResources.h"
#include "lang/Ptr.h"
#include "vnt/Channel.h"

namespace {

TEST(ChannelLaunchOption, ThisPlatformHasNoLaunchOptions) {
  EXPECT_FALSE(channel::ChannelLaunchOption::launchedByRemoteNotification());
  EXPECT_EQ("", channel::ChannelLaunchOption::remoteNotificationPayload());
  EXPECT_EQ("", channel::ChannelLaunchOption::getClientBundleId());
  EXPECT_FALSE(channel::ChannelLaunchOption::isCustomWebViewCachingSupported());
  channel::ChannelLaunchOption::setCustomWebViewCaching(true);
  EXPECT_FALSE(channel::ChannelLaunchOption::isCustomWebViewCachingSupported());
}

// Over the placeholder resource manager every sound call is taken and does nothing.
TEST(ChannelTarvixAudioEngine, TakesEveryCallOfTheChannel) {
  // Declared before the engine, which holds its address, so that it is destroyed after it.
  game::Resources resources;
  lang::Ptr<channel::ChannelTarvixAudioEngine> const engine(new channel::ChannelTarvixAudioEngine(&resources));
  vnt::Channel::AudioEngine& audio = *engine;
  std::string const folder = "cirrantdata/audio/sfx/channel/";
  for (std::string const name : {"channel_toggle_button", "channel_swipe", "zintu_transition"})
    audio.createAudio(folder + name + ".mp3", name);
  EXPECT_NO_THROW(audio.playAudio("zintu_transition"));
  // A name that was never created must be taken as quietly as a known one.
  EXPECT_NO_THROW(audio.playAudio("never created"));
  for (std::string const name : {"channel_toggle_button", "channel_swipe", "zintu_transition"})
    audio.releaseAudio(name);
  EXPECT_EQ(0, resources.playAudio("zintu_transition", 1.0f, false, 0));
}

}  // namespace
