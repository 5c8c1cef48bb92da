#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "vnt/Leaderboard.h"

namespace util {
class JSON;
}

namespace vnt {

// Reads the leaderboard service's replies and writes the JSON of a submitted
// score. The text readers throw vnt::Exception with status -2 for a reply they
// cannot read (the JSON error's message); the value reader throws the JSON
// errors themselves.
class LeaderboardJsonParser {
 public:
  // {"leaderboards": [ids]}
  static std::vector<std::string> toLeaderboardIds(std::string const& text);
  // {"scores": [element, ...]}: the first element; no element is unreadable.
  static Leaderboard::Result toResult(std::string const& text, std::string const& leaderboardId,
                                      std::string const& level);
  // {"scores": [element, ...]}: every element, in reply order.
  static std::vector<Leaderboard::Result> toResults(std::string const& text, std::string const& leaderboardId,
                                                    std::string const& level);
  // One element: {"accountId", "score": {"points", "ranking": {"rank"}, numbers}}.
  // The result carries the requested leaderboard id and level; numbers other
  // than "points" become properties in their compact JSON text.
  static Leaderboard::Result toResult(util::JSON const& element, std::string const& leaderboardId,
                                      std::string const& level);
  // {"level", "score": {"points", properties as strings}}; a property named
  // "points" replaces the number.
  static util::JSON toSubmitScoreJson(Leaderboard::Score const& score);
};

}  // namespace vnt
