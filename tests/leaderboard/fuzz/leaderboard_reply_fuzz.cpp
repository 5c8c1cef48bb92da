// The leaderboard's readers on arbitrary text: the reply readers give a result
// or a vnt::Exception with status -2; the score text and the file reader give a
// value or a JSON error. Nothing else leaves them, and a score read back from its
// own text is the same score.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <string>

#include "leaderboard/LeaderboardImpl.h"
#include "leaderboard/LeaderboardJsonParser.h"
#include "util/JSON.h"
#include "vnt/Exception.h"

namespace {

template <class Read>
void expectUnreadable(Read read) {
  try {
    read();
  } catch (vnt::Exception const& e) {
    if (e.getStatus() != -2) std::abort();
  }
}

template <class Read>
void expectJsonError(Read read) {
  try {
    read();
  } catch (util::JSON::JSONException const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const text(reinterpret_cast<char const*>(data), size);
  using vnt::Leaderboard;
  using vnt::LeaderboardJsonParser;
  expectUnreadable([&] { LeaderboardJsonParser::toLeaderboardIds(text); });
  expectUnreadable([&] { LeaderboardJsonParser::toResult(text, "lb", "lv"); });
  expectUnreadable([&] { LeaderboardJsonParser::toResults(text, "lb", "lv"); });
  expectJsonError([&] {
    // The writer may normalise text that is not UTF-8; from then on the text is stable.
    Leaderboard::Score const score = Leaderboard::Score::fromString(text);
    Leaderboard::Score const again = Leaderboard::Score::fromString(score.toString());
    if (again.getPoints() != score.getPoints() || again.toString() != score.toString()) std::abort();
  });
  expectJsonError([&] {
    util::JSON file;
    file.parse(text);
    std::list<Leaderboard::Impl::ScoreToSend> queue;
    std::map<std::string, Leaderboard::Result> cached;
    Leaderboard::Impl::fromJSON(file, queue, cached);
  });
  return 0;
}
