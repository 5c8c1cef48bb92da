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

bool isPlainUtf8(std::string const& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char const c = static_cast<unsigned char>(text[i]);
    if (c == '\\') return false;
    size_t const length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += length;
  }
  return true;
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
    Leaderboard::Score const score = Leaderboard::Score::fromString(text);
    Leaderboard::Score const again = Leaderboard::Score::fromString(score.toString());
    // Points beyond a double's integers lose digits in the JSON text.
    int64_t const exact = int64_t(1) << 53;
    if (score.getPoints() >= -exact && score.getPoints() <= exact && again.getPoints() != score.getPoints())
      std::abort();
    // Texts that are plain UTF-8 without escapes come back unchanged (the JSON
    // writer rewrites what is not UTF-8).
    if (isPlainUtf8(text) && (again.getLevel() != score.getLevel() || again.getAccountId() != score.getAccountId() ||
                              again.getProperties() != score.getProperties()))
      std::abort();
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
