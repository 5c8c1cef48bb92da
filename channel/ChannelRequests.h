#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>

#include "lang/Object.h"

namespace vnt {
class IdentityBase;
}

namespace channel {

class ChannelConfig;

// The channel's own exchanges with the channel service: the front page address,
// the count of new videos, video lists and single videos, and the playback
// reports. Each is one GET of the configured base address plus an endpoint, with
// the account's access token as the last query parameter ("accessToken"); only a
// 200 reply succeeds, and nothing is retried.
//
// Every operation returns at once; its work runs on a worker of its own and
// exactly one of its two callbacks runs later on the host's thread, inside
// vnt::Application::update. Neither callback may be empty.
//
// Workers: the kit's RELEASED policy. The workers share the settings (the
// ChannelConfig and, through it, its configuration) and hold the game's identity
// while they run; destroying this object never waits: it aborts the exchanges in
// flight, drops every callback not yet run, and the shared state goes on the
// host's thread after the last worker ended.
class ChannelRequests : public lang::Object {
 public:
  typedef std::function<void()> Callback;
  typedef std::function<void(std::string const&)> TextCallback;
  typedef std::function<void(int)> CountCallback;

  // Throws vnt::Exception for a null config or identity. The identity must
  // outlive the workers; a vnt::Identity's own is held by them while they run.
  ChannelRequests(std::shared_ptr<ChannelConfig> const& config, vnt::IdentityBase* identity);
  ~ChannelRequests() override;
  ChannelRequests(ChannelRequests const&) = delete;
  ChannelRequests& operator=(ChannelRequests const&) = delete;

  // The front page address with the token in it; no exchange beyond a token
  // renewal.
  void getChannelFrontUrl(TextCallback const& onSuccess, Callback const& onFailure);
  // Videos new since `lastTimestamp` (decimal seconds since 1970); a reply
  // without a numeric "newItems" counts 0.
  void getNewVideos(std::string const& lastTimestamp, CountCallback const& onSuccess, Callback const& onFailure);
  // The reply body, unparsed: one video, or the list when `videoId` is empty.
  void getSingleVideoContent(std::string const& videoId, std::string const& channelId, TextCallback const& onSuccess,
                             Callback const& onFailure);
  void getVideosContent(std::string const& channelId, TextCallback const& onSuccess, Callback const& onFailure);
  // `trackingQuery`: the query text kept with the video; sent as it is.
  void logVideoPlaybackStarted(std::string const& trackingQuery, Callback const& onSuccess, Callback const& onFailure);
  // `event`: one of the quartile names.
  void logVideoPlaybackProgress(std::string const& videoId, std::string const& event, Callback const& onSuccess,
                                Callback const& onFailure);

  // The addresses without the token. They read the configuration, whose first
  // read may fetch it over the network: the operations above call them on their
  // workers.
  std::string channelFrontUrl() const;
  std::string newVideosURL(std::string const& lastTimestamp) const;
  std::string videosContentURL(std::string const& videoId, std::string const& channelId) const;
  std::string getLogPlaybackStartedParam(std::string const& trackingQuery) const;
  std::string getLogPlaybackProgressParam(std::string const& videoId, std::string const& event) const;

  // State shared with workers still alive, for tests of the deferred release.
  static int liveWork();

 private:
  struct Work;
  Work* const m_work;  // released, never deleted, by the destructor
};

}  // namespace channel
