#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace channel {

// A deep link waiting for its video's content, with the screen size given with it.
struct DeepLinkInfo {
  std::string url;
  int width = 0;
  int height = 0;
};

}  // namespace channel
