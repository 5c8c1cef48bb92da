#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

namespace channel {

// A channel as a channel link names it. An empty `id` and `groupId`: no channel.
struct ChannelInfo {
  std::string id;
  std::string groupId;  // the group the link named
  std::string title;
  std::string marketingName;
  std::vector<std::string> content;  // the channel's "content", in order
};

}  // namespace channel
