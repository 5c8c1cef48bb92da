// The score queue of the leaderboard service: the encrypted submission of the
// whole queue, and the per-account file that keeps the queue and the last
// fetched results.

#include <exception>
#include <utility>

#include "lang/Log.h"
#include "leaderboard/LeaderboardImpl.h"
#include "leaderboard/LeaderboardJsonParser.h"
#include "leaderboard/LeaderboardRequest.h"
#include "leaderboard/ScoresBody.h"
#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/storage/LocalStorage.h"

namespace vnt {

namespace {

char const* const TAG = "Leaderboard";
char const* const FILE_PREFIX = "cirrant_game_scores_";
char const* const SCORES_TO_SEND = "scoresToSend";
char const* const CACHED_SCORES = "cachedScores";
char const* const LEADERBOARD_ID = "leaderBoardId";
char const* const RANK = "rank";
char const* const SCORE = "score";

bool isPlainFileName(std::string const& id) {
  if (id == "." || id == "..") return false;
  for (char c : id) {
    bool const plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string Leaderboard::Impl::cacheFileName(std::string const& accountId) {
  return FILE_PREFIX + (isPlainFileName(accountId) ? accountId : util::SHA1::hash(accountId));
}

void Leaderboard::Impl::submitAllScores(std::string const& file) {
  if (m_scoresToSend.empty() || offline()) return;
  std::string text;
  for (ScoreToSend const& entry : m_scoresToSend)
    text += LeaderboardJsonParser::toSubmitScoreJson(entry.score).toString(false);
  std::string token;
  try {
    token = m_identityBase->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    LeaderboardRequest request("score");
    request << ScoresBody(text, token);
    HttpCloudClient().post(*m_identityBase, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
    for (ScoreToSend const& entry : m_scoresToSend)
      if (entry.onSuccess) post(entry.onSuccess);
    m_scoresToSend.clear();
  } catch (Exception const& e) {
    int const status = e.getStatus();
    // The client repeats a request refused with 401 under a new token, but the
    // body stays encrypted under the old one: that refusal is not the scores'.
    bool const tokenReplaced = !token.empty() && token != m_identityBase->getAccessTokenValue();
    bool const refused = status >= 400 && status <= 499 && !tokenReplaced;
    ErrorCode const code = refused ? ERROR_BAD_REQUEST : ERROR_NETWORK;
    for (ScoreToSend& entry : m_scoresToSend) {
      if (!entry.onFailure) continue;
      fail(entry.onFailure, code);
      entry.onSuccess = SubmitSuccess();
      entry.onFailure = Failure();
    }
    if (refused) m_scoresToSend.clear();
  }
  saveToCache(file);
}

util::JSON Leaderboard::Impl::toJSON() const {
  std::vector<util::JSON> queue;
  for (ScoreToSend const& entry : m_scoresToSend) {
    util::JSON element;
    element[SCORE] = entry.score.toString();
    queue.push_back(element);
  }
  std::vector<util::JSON> cached;
  for (auto const& kept : m_cachedScores) {
    util::JSON element;
    element[LEADERBOARD_ID] = kept.second.getLeaderboardId();
    element[RANK] = static_cast<long long>(kept.second.getRank());
    element[SCORE] = kept.second.getScore().toString();
    cached.push_back(element);
  }
  util::JSON document;
  document[SCORES_TO_SEND] = queue;
  document[CACHED_SCORES] = cached;
  return document;
}

void Leaderboard::Impl::fromJSON(util::JSON const& json, std::list<ScoreToSend>& queue,
                                 std::map<std::string, Result>& cached) {
  std::list<ScoreToSend> readQueue;
  for (util::JSON const& element : json.getArray(SCORES_TO_SEND))
    readQueue.push_back(ScoreToSend{Score::fromString(element.getString(SCORE)), SubmitSuccess(), Failure()});
  std::map<std::string, Result> readResults;
  for (util::JSON const& element : json.getArray(CACHED_SCORES)) {
    std::string const leaderboardId = element.getString(LEADERBOARD_ID);
    Score const score = Score::fromString(element.getString(SCORE));
    int64_t const rank = element.getInt(RANK);
    readResults.insert(std::make_pair(resultKey(leaderboardId, score.getLevel()), Result(leaderboardId, rank, score)));
  }
  queue.swap(readQueue);
  cached.swap(readResults);
}

void Leaderboard::Impl::loadFromCache(std::string const& file) {
  try {
    storage::LocalStorage store(file);
    util::JSON document;
    document.parse(store.content());
    fromJSON(document, m_scoresToSend, m_cachedScores);
  } catch (std::exception const&) {
    // No file (empty content), one that does not decrypt or parse, or a missing
    // member: the service starts without queue and results.
    m_scoresToSend.clear();
    m_cachedScores.clear();
  }
}

void Leaderboard::Impl::saveToCache(std::string const& file) {
  try {
    std::string const content = toJSON().toString(false);
    storage::LocalStorage store(file);
    store.setContent(content);
    store.save();
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "The scores file was not written: %s", e.what());
  }
}

}  // namespace vnt
