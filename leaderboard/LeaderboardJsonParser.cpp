/*
 * Turns the leaderboard service's reply text into ids and results, and a score into the JSON of
 * its submission. The text readers do all their work inside readReply, so a JSON error in parsing,
 * in picking the array or in converting an element ends the whole read with one kind of exception,
 * and no partial list is returned. The two score readers share scoresOf for the array and the
 * element overload of toResult for the conversion. Nothing is kept between calls.
 */
#include "leaderboard/LeaderboardJsonParser.h"

#include <map>

#include "util/JSON.h"
#include "vnt/Exception.h"

namespace vnt {

namespace {

// Differs from -1, the status of a request refused before it is sent, so a bad reply is not taken
// for a network failure.
int const UNREADABLE = -2;

char const* const ACCOUNT_ID = "accountId";
char const* const LEADERBOARDS = "leaderboards";
char const* const LEVEL = "level";
char const* const POINTS = "points";
char const* const RANK = "rank";
char const* const RANKING = "ranking";
char const* const SCORE = "score";
char const* const SCORES = "scores";

// Runs `read`, turning every JSON error into the unreadable-reply exception.
template <class Read>
auto readReply(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (util::JSON::JSONException const& e) {
    throw Exception(e.what(), UNREADABLE);
  }
}

// Returns the elements by value because the parsed document ends with this call.
std::vector<util::JSON> scoresOf(std::string const& text) {
  util::JSON document;
  document.parse(text);
  return document.getArray(SCORES);
}

}  // namespace

std::vector<std::string> LeaderboardJsonParser::toLeaderboardIds(std::string const& text) {
  return readReply([&text] {
    util::JSON document;
    document.parse(text);
    std::vector<std::string> ids;
    for (util::JSON const& id : document.getArray(LEADERBOARDS)) ids.push_back(id.getString());
    return ids;
  });
}

Leaderboard::Result LeaderboardJsonParser::toResult(std::string const& text, std::string const& leaderboardId,
                                                    std::string const& level) {
  return readReply([&] {
    std::vector<util::JSON> const scores = scoresOf(text);
    // Not a JSON error, so readReply lets it pass with this message.
    if (scores.empty()) throw Exception("LeaderboardJsonParser: No score in the reply.", UNREADABLE);
    return toResult(scores.front(), leaderboardId, level);
  });
}

std::vector<Leaderboard::Result> LeaderboardJsonParser::toResults(std::string const& text,
                                                                  std::string const& leaderboardId,
                                                                  std::string const& level) {
  return readReply([&] {
    std::vector<Leaderboard::Result> results;
    for (util::JSON const& element : scoresOf(text)) results.push_back(toResult(element, leaderboardId, level));
    return results;
  });
}

Leaderboard::Result LeaderboardJsonParser::toResult(util::JSON const& element, std::string const& leaderboardId,
                                                    std::string const& level) {
  Leaderboard::Score score(level, element.getString(ACCOUNT_ID));
  // Stays -1 when the element has no score or the score has no ranking. A score of {"points": 120,
  // "ranking": {"rank": 3}, "stars": 2} gives 120 points, rank 3 and the property stars with the
  // text 2.
  int64_t rank = -1;
  if (element.has(SCORE)) {
    for (auto const& member : element.getObject(SCORE)) {
      util::JSON const& value = member.second;
      if (member.first == POINTS) {
        score.setPoints(value.getInt64());
      } else if (member.first == RANKING) {
        value.getObject();  // must be an object
        rank = value.getInt64(RANK);
      } else if (value.isNumber()) {
        // Members that are neither points, ranking nor a number are skipped without an error.
        score.setProperty(member.first, value.toString(false));
      }
    }
  }
  return Leaderboard::Result(leaderboardId, rank, score);
}

util::JSON LeaderboardJsonParser::toSubmitScoreJson(Leaderboard::Score const& score) {
  util::JSON points;
  points[POINTS] = static_cast<long long>(score.getPoints());
  // Runs after the points are set, since the later write to a key wins. The account id is not part
  // of the submission.
  for (auto const& property : score.getProperties()) points[property.first] = property.second;
  util::JSON submission;
  submission[LEVEL] = score.getLevel();
  submission[SCORE] = points;
  return submission;
}

}  // namespace vnt
