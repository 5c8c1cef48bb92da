// The value types of the leaderboard: Score, Result and QueryParams.

#include <map>
#include <string>

#include "util/JSON.h"
#include "vnt/Leaderboard.h"

namespace vnt {

namespace {

char const* const ACCOUNT_ID = "accountId";
char const* const LEVEL = "level";
char const* const POINTS = "points";
char const* const PROPERTIES = "properties";

}  // namespace

// --- Score

class Leaderboard::Score::Impl {
 public:
  std::map<std::string, std::string> m_properties;
  std::string m_level;
  std::string m_accountId;
  // Stands for points not set yet; such a score sorts below one with 0 points.
  int64_t m_points = -1;
};

// Each constructor allocates an Impl that belongs to this object alone, so the accessors use
// m_impl without a null check.
Leaderboard::Score::Score() : m_impl(new Impl) {}

Leaderboard::Score::Score(std::string const& level) : m_impl(new Impl) { m_impl->m_level = level; }

Leaderboard::Score::Score(std::string const& level, std::string const& accountId) : m_impl(new Impl) {
  m_impl->m_level = level;
  m_impl->m_accountId = accountId;
}

// Copies the Impl rather than the pointer: two scores sharing one would both delete it, and a
// change to one would show in the other.
Leaderboard::Score::Score(Score const& other) : m_impl(new Impl(*other.m_impl)) {}

// Copies into the Impl already held, so references taken earlier from getLevel, getAccountId or
// getProperties stay bound and read the new values. Assigning a score to itself changes nothing.
Leaderboard::Score& Leaderboard::Score::operator=(Score const& other) {
  *m_impl = *other.m_impl;
  return *this;
}

Leaderboard::Score::~Score() { delete m_impl; }

std::string const& Leaderboard::Score::getLevel() const { return m_impl->m_level; }
std::string const& Leaderboard::Score::getAccountId() const { return m_impl->m_accountId; }
int64_t Leaderboard::Score::getPoints() const { return m_impl->m_points; }
void Leaderboard::Score::setPoints(int64_t points) { m_impl->m_points = points; }

void Leaderboard::Score::setProperty(std::string const& key, std::string const& value) {
  m_impl->m_properties[key] = value;
}

bool Leaderboard::Score::hasProperty(std::string const& key) const { return m_impl->m_properties.count(key) != 0; }

// A missing key and a key with an empty value both give an empty string; hasProperty tells them
// apart. The empty string is static because the returned reference must outlive the call, and find
// is used so that a lookup adds no entry.
std::string const& Leaderboard::Score::getProperty(std::string const& key) const {
  static std::string const none;
  auto const found = m_impl->m_properties.find(key);
  return found == m_impl->m_properties.end() ? none : found->second;
}

std::map<std::string, std::string> const& Leaderboard::Score::getProperties() const { return m_impl->m_properties; }

// The queue file keeps scores in this text, so renaming a member would make entries already stored
// unreadable to fromString. Points are written as a number and property values as strings: 120
// points with stars set to 2 give "points": 120 and, under properties, "stars": "2".
std::string Leaderboard::Score::toString() const {
  std::map<std::string, util::JSON> properties;
  for (auto const& property : m_impl->m_properties) properties[property.first] = util::JSON(property.second);
  util::JSON document;
  document[ACCOUNT_ID] = m_impl->m_accountId;
  document[LEVEL] = m_impl->m_level;
  document[POINTS] = static_cast<long long>(m_impl->m_points);
  document[PROPERTIES] = properties;
  return document.toString(false);
}

// Expects the form toString writes, with property values as strings. JSON errors reach the caller
// unchanged, and a score is returned only once every property has been read.
Leaderboard::Score Leaderboard::Score::fromString(std::string const& text) {
  util::JSON document;
  document.parse(text);
  Score score(document.getString(LEVEL), document.getString(ACCOUNT_ID));
  score.setPoints(document.getInt64(POINTS));
  for (auto const& property : document.getObject(PROPERTIES))
    score.setProperty(property.first, property.second.getString());
  return score;
}

// All six comparisons look at the points alone: scores of different accounts or levels with 120
// points each are equal, so a std::set of scores would keep just one of them.
bool operator==(Leaderboard::Score const& a, Leaderboard::Score const& b) { return a.getPoints() == b.getPoints(); }
bool operator!=(Leaderboard::Score const& a, Leaderboard::Score const& b) { return a.getPoints() != b.getPoints(); }
bool operator<(Leaderboard::Score const& a, Leaderboard::Score const& b) { return a.getPoints() < b.getPoints(); }
bool operator<=(Leaderboard::Score const& a, Leaderboard::Score const& b) { return a.getPoints() <= b.getPoints(); }
bool operator>(Leaderboard::Score const& a, Leaderboard::Score const& b) { return a.getPoints() > b.getPoints(); }
bool operator>=(Leaderboard::Score const& a, Leaderboard::Score const& b) { return a.getPoints() >= b.getPoints(); }

// --- Result

class Leaderboard::Result::Impl {
 public:
  std::string m_leaderboardId;
  Score m_score;
  // The same value the reply parser gives when an element carries no ranking.
  int64_t m_rank = -1;
};

Leaderboard::Result::Result() : m_impl(new Impl) {}

// Stores its own copy of the score, so later changes to the caller's object do not reach the
// result.
Leaderboard::Result::Result(std::string const& leaderboardId, int64_t rank, Score const& score) : m_impl(new Impl) {
  m_impl->m_leaderboardId = leaderboardId;
  m_impl->m_score = score;
  m_impl->m_rank = rank;
}

Leaderboard::Result::Result(Result const& other) : m_impl(new Impl(*other.m_impl)) {}

// As with Score, the Impl stays in place and its contents are replaced, the nested score included.
Leaderboard::Result& Leaderboard::Result::operator=(Result const& other) {
  *m_impl = *other.m_impl;
  return *this;
}

// Deleting the Impl also destroys the score inside it, which frees its own Impl.
Leaderboard::Result::~Result() { delete m_impl; }

std::string const& Leaderboard::Result::getLeaderboardId() const { return m_impl->m_leaderboardId; }
int64_t Leaderboard::Result::getRank() const { return m_impl->m_rank; }
Leaderboard::Score const& Leaderboard::Result::getScore() const { return m_impl->m_score; }

// --- QueryParams

class Leaderboard::QueryParams::Impl {
 public:
  std::string m_leaderboardId;
  std::string m_level;
  // A query whose window is never set asks for the top window.
  WindowType m_window = WINDOW_TOP;
  // Stays 0 until setFetchLimit is called; the setters store what they are given without checking
  // it.
  uint32_t m_fetchLimit = 0;
};

Leaderboard::QueryParams::QueryParams() : m_impl(new Impl) {}
// Gives the copy its own Impl, so a game can change the parameters of one query without altering
// another made from them.
Leaderboard::QueryParams::QueryParams(QueryParams const& other) : m_impl(new Impl(*other.m_impl)) {}

Leaderboard::QueryParams& Leaderboard::QueryParams::operator=(QueryParams const& other) {
  *m_impl = *other.m_impl;
  return *this;
}

Leaderboard::QueryParams::~QueryParams() { delete m_impl; }

std::string const& Leaderboard::QueryParams::getLeaderboardId() const { return m_impl->m_leaderboardId; }
void Leaderboard::QueryParams::setLeaderboardId(std::string const& leaderboardId) {
  m_impl->m_leaderboardId = leaderboardId;
}
std::string const& Leaderboard::QueryParams::getLevel() const { return m_impl->m_level; }
void Leaderboard::QueryParams::setLevel(std::string const& level) { m_impl->m_level = level; }
Leaderboard::QueryParams::WindowType Leaderboard::QueryParams::getWindow() const { return m_impl->m_window; }
void Leaderboard::QueryParams::setWindow(WindowType window) { m_impl->m_window = window; }
uint32_t Leaderboard::QueryParams::getFetchLimit() const { return m_impl->m_fetchLimit; }
void Leaderboard::QueryParams::setFetchLimit(uint32_t fetchLimit) { m_impl->m_fetchLimit = fetchLimit; }

}  // namespace vnt
