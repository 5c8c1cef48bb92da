#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace channel {

// One cue point of a video. A cue point of type CUE_POINT_TYPE_QUARTILE is a
// progress point; any other type marks a place for a mid-roll ad.
struct CuePointInfo {
  std::string name;
  std::string type;
  float position = 0;  // seconds from the start of the video
};

inline bool operator==(CuePointInfo const& a, CuePointInfo const& b) {
  return a.name == b.name && a.type == b.type && a.position == b.position;
}

}  // namespace channel
