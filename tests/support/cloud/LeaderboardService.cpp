// The leaderboard service: "/leaderboard/1.0/score", the score and query paths
// and "types".

#include "support/cloud/LeaderboardService.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>

#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

// Serves score submissions and ranked queries from in-memory state that one mutex guards. A POST
// runs through submit: the caller's token is authorized, decryptScores turns the body into text,
// splitObjects cuts it into objects, and store checks each one and hands it to putScore. A GET
// runs through query, which takes a sorted copy from ranking and picks elements from it by index,
// so a rank is the index plus one. The state's methods lock for themselves and hand out copies, so
// the handlers build their replies without holding the lock.
LeaderboardServiceState::LeaderboardServiceState() : m_leaderboards({"weekly", "all-time"}) {}

void LeaderboardServiceState::setLeaderboards(std::vector<std::string> const& ids) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_leaderboards = ids;
}

std::vector<std::string> LeaderboardServiceState::leaderboards() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_leaderboards;
}

void LeaderboardServiceState::putScore(std::string const& account, std::string const& level,
                                       LeaderboardScore const& score) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& scores = m_scores[level];
  auto const found = scores.find(account);
  // Only strictly higher points replace an entry, and then the properties go with them. With 50
  // stored, a second 50 changes nothing, not even its properties.
  if (found == scores.end() || found->second.points < score.points) scores[account] = score;
}

// Gives false for an unknown level as well as for an account without a score there; out is then
// left as it was.
bool LeaderboardServiceState::findScore(std::string const& account, std::string const& level,
                                        LeaderboardScore& out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const scores = m_scores.find(level);
  if (scores == m_scores.end()) return false;
  auto const found = scores->second.find(account);
  if (found == scores->second.end()) return false;
  out = found->second;
  return true;
}

std::vector<std::pair<std::string, LeaderboardScore>> LeaderboardServiceState::ranking(std::string const& level) const {
  std::vector<std::pair<std::string, LeaderboardScore>> ranked;
  {
    // The lock covers only the copy; sorting happens on the local vector after the block ends.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const scores = m_scores.find(level);
    if (scores != m_scores.end()) ranked.assign(scores->second.begin(), scores->second.end());
  }
  // The map hands the entries over in account order, and a stable sort keeps that order among
  // equal points. A plain sort would leave ties in no fixed order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](std::pair<std::string, LeaderboardScore> const& a,
                      std::pair<std::string, LeaderboardScore> const& b) { return a.second.points > b.second.points; });
  return ranked;
}

std::vector<std::vector<std::string>> LeaderboardServiceState::submissions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_submissions;
}

void LeaderboardServiceState::addSubmission(std::vector<std::string> const& objects) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_submissions.push_back(objects);
}

LeaderboardServiceState& leaderboardService(TestCloud& cloud) { return cloud.extension<LeaderboardServiceState>(); }

// Undoes the steps of a submission in order: URL-safe Base64, then AES under a key taken from the
// token. The text is assigned only after the last step succeeds, so a false result leaves it
// unchanged.
bool decryptScores(std::string const& body, std::string const& token, std::string& text) {
  // Padded Base64 comes in groups of four. Refusing an empty body also guarantees the two trailing
  // characters that the padding count below reads.
  if (body.empty() || body.size() % 4 != 0) return false;
  std::string standard = body;
  // EVP_DecodeBlock knows only the standard alphabet, so '-' and '_' are mapped to '+' and '/'. A
  // body that already holds '+' or '/' is refused, which keeps the standard alphabet from being
  // accepted too.
  for (char& c : standard) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (c == '+' || c == '/')
      return false;
  }
  // Decoding gives three bytes for four characters, so a buffer of the encoded size is large
  // enough.
  std::vector<unsigned char> cipher(standard.size());
  int length = EVP_DecodeBlock(cipher.data(), reinterpret_cast<unsigned char const*>(standard.data()),
                               static_cast<int>(standard.size()));
  if (length < 0) return false;
  // EVP_DecodeBlock counts the padding as decoded bytes. For 24 characters ending in "==" it
  // returns 18, and taking off 2 leaves the 16 real bytes.
  length -= static_cast<int>(std::count(standard.end() - 2, standard.end(), '='));
  // CBC ciphertext with padding is a whole number of 16-byte blocks and never empty.
  if (length <= 0 || length % 16 != 0) return false;

  unsigned char digest[SHA_DIGEST_LENGTH];
  // The digest has 20 bytes, and AES-128 reads just the first 16 of them as its key.
  SHA1(reinterpret_cast<unsigned char const*>(token.data()), token.size(), digest);
  unsigned char const iv[16] = {0};
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // One spare block, because OpenSSL may ask for up to a block more room than the input while
  // decrypting.
  std::vector<unsigned char> plain(static_cast<size_t>(length) + 16);
  int written = 0;
  int last = 0;
  // The final call checks and strips the padding, so a body encrypted under another token normally
  // fails there. The context is freed by its deleter on each way out.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, digest, iv) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &written, cipher.data(), length) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) != 1)
    return false;
  text.assign(reinterpret_cast<char const*>(plain.data()), static_cast<size_t>(written + last));
  return true;
}

// Tracks brace depth outside strings and cuts a piece whenever the depth returns to 0. It does not
// check the JSON inside a piece; store does that when it parses. Pieces found before a failure
// stay in objects.
bool splitObjects(std::string const& text, std::vector<std::string>& objects) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    // Braces inside a string must not count, and an escaped quote must not end it: {"a":"}\""} is
    // one object.
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    // Between objects nothing but '{' is allowed, so {"a":1}{"b":2} gives two pieces while a space
    // or comma between them fails. This also stops a stray '}' from taking the depth below 0.
    if (depth == 0) {
      if (c != '{') return false;
      start = i;
    }
    if (c == '"')
      inString = true;
    else if (c == '{')
      ++depth;
    else if (c == '}' && --depth == 0)
      objects.push_back(text.substr(start, i + 1 - start));
  }
  // Text that ends inside an object or a string is refused, and so is empty text.
  return depth == 0 && !inString && !objects.empty();
}

namespace {

char const* const PREFIX = "/leaderboard/1.0/";

// An empty id stands for any caller that is not an account; submit and query both answer that with
// 401.
std::string accountOf(TestCloud& cloud, Request const& request) {
  Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
  return principal.kind == Principal::ACCOUNT ? principal.id : std::string();
}

// The query's pairs in order, repeated names kept.
std::vector<std::pair<std::string, std::string>> queryPairs(std::string const& query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string const pair = query.substr(start, end - start);
    // The split comes before decoding, so an encoded '&' or '=' stays part of its name or value.
    // Later '=' signs belong to the value: "a=b=c" gives "a" and "b=c".
    size_t const equals = pair.find('=');
    if (equals == std::string::npos)
      pairs.emplace_back(urlDecode(pair), std::string());
    else
      pairs.emplace_back(urlDecode(pair.substr(0, equals)), urlDecode(pair.substr(equals + 1)));
    start = end + 1;
  }
  return pairs;
}

// The first pair of that name wins. A missing name and an empty value look the same to the caller.
std::string queryValue(std::vector<std::pair<std::string, std::string>> const& pairs, std::string const& name) {
  for (auto const& pair : pairs)
    if (pair.first == name) return pair.second;
  return std::string();
}

// Reads leading digits, so "12x" gives 12. Text without a number, or one out of range, gives 0,
// which query refuses as an amount and takes as no shift for an offset.
long long number(std::string const& text) {
  try {
    return std::stoll(text);
  } catch (std::exception const&) {
    return 0;
  }
}

util::JSON element(std::string const& account, LeaderboardScore const& score, size_t rank) {
  util::JSON scoreJson;
  for (auto const& property : score.properties) {
    char const* const begin = property.second.c_str();
    char* end = nullptr;
    double const value = std::strtod(begin, &end);
    // A property counts as a number only when strtod consumed the whole text: "12.5" becomes a
    // number, while "12a" and an empty text stay strings.
    bool const numeric = !property.second.empty() && *end == '\0';
    scoreJson[property.first] = numeric ? util::JSON(value) : util::JSON(property.second);
  }
  // Points and ranking are set after the properties, so a property with either name cannot replace
  // them.
  scoreJson["points"] = static_cast<long long>(score.points);
  util::JSON ranking;
  ranking["rank"] = static_cast<long long>(rank);
  scoreJson["ranking"] = ranking;
  util::JSON result;
  result["accountId"] = account;
  result["score"] = scoreJson;
  return result;
}

Reply scoresReply(std::vector<util::JSON> const& elements) {
  util::JSON document;
  document["scores"] = elements;
  return jsonReply(200, document.toString(false));
}

// One submitted object stored for the account; false when it is not a score.
bool store(LeaderboardServiceState& state, std::string const& account, std::string const& object) {
  try {
    util::JSON submission;
    submission.parse(object);
    std::string const level = submission.getString("level");
    if (level.empty()) return false;
    LeaderboardScore score;
    for (auto const& member : submission.getObject("score")) {
      if (member.first == "points")
        score.points = member.second.getInt64();
      else
        score.properties[member.first] = member.second.getString();
    }
    // Points default to 0, so a missing member has to be told apart from a submitted 0, which is
    // accepted. Nothing is stored until this check has passed.
    if (!submission.get("score").has("points") || score.points < 0) return false;
    state.putScore(account, level, score);
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

Reply submit(TestCloud& cloud, Request const& request) {
  LeaderboardServiceState& state = leaderboardService(cloud);
  std::string const account = accountOf(cloud, request);
  if (account.empty()) return errorReply(401, "Unauthorized");
  if (request.header("EM") != "1") return errorReply(400, "Not encrypted");
  // Matches the start only, so a type with a trailing charset parameter passes.
  if (request.header("Content-Type").find("application/json") != 0) return errorReply(400, "Not JSON");
  std::string text;
  std::vector<std::string> objects;
  // The access token that was just authorized is also the key material, so the body must be
  // encrypted under the same token the header carries.
  if (!decryptScores(request.body, request.header("X-Access-Token"), text) || !splitObjects(text, objects))
    return errorReply(400, "Unreadable scores");
  // Objects are stored as they are reached: if the second of three is bad, the first stays stored,
  // but the submission is not recorded.
  for (std::string const& object : objects)
    if (!store(state, account, object)) return errorReply(400, "Bad score");
  state.addSubmission(objects);
  return jsonReply(200, "{}");
}

Reply query(TestCloud& cloud, Request const& request) {
  LeaderboardServiceState& state = leaderboardService(cloud);
  std::string const account = accountOf(cloud, request);
  if (account.empty()) return errorReply(401, "Unauthorized");

  std::string const rest = request.path.substr(std::string(PREFIX).size());
  if (rest == "types") {
    util::JSON document;
    std::vector<util::JSON> ids;
    for (std::string const& id : state.leaderboards()) ids.push_back(util::JSON(id));
    document["leaderboards"] = ids;
    return jsonReply(200, document.toString(false));
  }
  // The key ends at the first raw slash and is decoded only afterwards, so a percent-encoded slash
  // stays inside the level. Without a slash the whole rest is the key and the method is empty.
  size_t const slash = rest.find('/');
  std::string const key = urlDecode(rest.substr(0, slash));
  std::string const method = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  std::string level;
  bool known = false;
  for (std::string const& id : state.leaderboards()) {
    // Ids may contain '-' themselves, so the key is compared with each id plus "-" instead of
    // being split at a dash: "all-time-3" gives level "3". If several ids fit, the last one listed
    // decides.
    if (key.compare(0, id.size() + 1, id + "-") == 0) {
      level = key.substr(id.size() + 1);
      known = true;
    }
  }
  if (!known) return errorReply(404, "No such leaderboard");

  auto const pairs = queryPairs(request.query);
  auto const ranked = state.ranking(level);
  // The list's size marks a caller without a score, since it is no valid index.
  size_t self = ranked.size();
  for (size_t i = 0; i < ranked.size(); ++i)
    if (ranked[i].first == account) self = i;
  long long const amount = number(queryValue(pairs, "amount"));
  std::vector<util::JSON> elements;

  if (method.empty()) {
    if (self == ranked.size()) return errorReply(404, "No score");
    elements.push_back(element(account, ranked[self].second, self + 1));
  } else if (method == "query/friends") {
    std::vector<std::string> wanted;
    for (auto const& pair : pairs)
      if (pair.first == "friends") wanted.push_back(pair.second);
    if (wanted.empty()) wanted.push_back(account);
    // The request's order decides, not the rank. Accounts without a score on the level are left
    // out.
    for (std::string const& id : wanted)
      for (size_t i = 0; i < ranked.size(); ++i)
        if (ranked[i].first == id) elements.push_back(element(id, ranked[i].second, i + 1));
  } else if (method == "query/top" || method == "query/neighbors" || method == "match") {
    if (amount <= 0) return errorReply(400, "No amount");
    size_t const count = static_cast<size_t>(amount);
    if (method == "query/top") {
      for (size_t i = 0; i < ranked.size() && i < count; ++i)
        elements.push_back(element(ranked[i].first, ranked[i].second, i + 1));
    } else {
      if (self == ranked.size()) return errorReply(404, "No score");
      bool const match = method == "match";
      long long const pivot = static_cast<long long>(self) + (match ? number(queryValue(pairs, "offset")) : 0);
      // Puts half the amount before the pivot, cut off at the top. With the caller at index 5 and
      // amount 4, start is 3 and neighbors gives indexes 3 to 6, ranks 4 to 7.
      long long start = std::max(0LL, pivot - amount / 2);
      // Counts the elements added, not the places visited, so skipping the caller in a match does
      // not cost a place. Near the end of the ranking the list just comes out shorter.
      for (size_t i = static_cast<size_t>(start); i < ranked.size() && elements.size() < count; ++i) {
        if (match && i == self) continue;
        elements.push_back(element(ranked[i].first, ranked[i].second, i + 1));
      }
    }
  } else {
    return errorReply(404, "No such method");
  }
  return scoresReply(elements);
}

}  // namespace

// The handlers keep a reference to the cloud, so it must outlive its routes. A GET of "score"
// reaches query, where it is looked up as a leaderboard key.
void installLeaderboardService(TestCloud& cloud) {
  cloud.route("POST", "/leaderboard/1.0/score", [&cloud](Request const& request) { return submit(cloud, request); });
  cloud.route("GET", "/leaderboard/1.0/*", [&cloud](Request const& request) { return query(cloud, request); });
}

}  // namespace testcloud
