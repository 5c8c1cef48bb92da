// The score queue of the leaderboard service: the encrypted submission of an
// account's queue, and the per-account file that keeps the queue and the last
// fetched results.

#include <exception>
#include <set>
#include <utility>

#include "lang/Log.h"
#include "leaderboard/LeaderboardImpl.h"
#include "leaderboard/LeaderboardJsonParser.h"
#include "leaderboard/LeaderboardRequest.h"
#include "leaderboard/ScoresBody.h"
#include "pf/UUID.h"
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
char const* const ENTRY_ID = "id";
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

// An entry as the file keeps it: without callbacks.
Leaderboard::Impl::ScoreToSend forFile(Leaderboard::Impl::ScoreToSend const& entry) {
  return Leaderboard::Impl::ScoreToSend{entry.score, Leaderboard::SubmitSuccess(), Leaderboard::Failure(), entry.id};
}

bool contains(std::list<Leaderboard::Impl::ScoreToSend> const& queue, std::string const& id) {
  for (auto const& entry : queue)
    if (entry.id == id) return true;
  return false;
}

}  // namespace

std::string Leaderboard::Impl::cacheFileName(std::string const& accountId) {
  return FILE_PREFIX + (isPlainFileName(accountId) ? accountId : util::SHA1::hash(accountId));
}

// --- the queue

void Leaderboard::Impl::addScores(Account const& account, std::vector<Score> const& scores,
                                  SubmitSuccess const& onSuccess, Failure const& onFailure) {
  std::list<Own> added;
  for (Score const& score : scores) {
    ScoreToSend entry{score, SubmitSuccess(), Failure(), pf::UUID().generateUUID()};
    added.push_back(Own{account.file, entry, false});
  }
  added.back().entry.onSuccess = onSuccess;
  added.back().entry.onFailure = onFailure;
  bool const stored = updateFile(account.file, [&added](Queue& queue, Results&) {
    for (Own const& own : added) queue.push_back(forFile(own.entry));
  });
  for (Own& own : added) own.stored = stored;
  m_own.splice(m_own.end(), added);
}

void Leaderboard::Impl::storeOwn(std::string const& file) {
  std::list<Own*> refused;
  for (Own& own : m_own)
    if (own.file == file && !own.stored) refused.push_back(&own);
  if (refused.empty()) return;
  bool const stored = updateFile(file, [&refused](Queue& queue, Results&) {
    for (Own const* own : refused)
      if (!contains(queue, own->entry.id)) queue.push_back(forFile(own->entry));
  });
  if (stored)
    for (Own* own : refused) own->stored = true;
}

void Leaderboard::Impl::submitAllScores(Account const& account) {
  if (offline()) return;
  storeOwn(account.file);
  Queue queue;
  Results cached;
  bool const readable = readFile(account.file, queue, cached);
  // Own entries: those another writer took out of a readable file are gone; the
  // others go out too, when the file does not hold them.
  for (auto own = m_own.begin(); own != m_own.end();) {
    if (own->file != account.file) {
      ++own;
    } else if (readable && own->stored && !contains(queue, own->entry.id)) {
      own = m_own.erase(own);
    } else {
      if (!contains(queue, own->entry.id)) queue.push_back(own->entry);
      ++own;
    }
  }
  if (queue.empty()) return;
  // The token must be the queue's account's: another account's scores wait for
  // it. A login replaces the profile before the tokens, so a token fetched while
  // the profile still names the account is the account's.
  if (account.id.empty() || signedInAccount() != account.id) return;
  std::string text;
  for (ScoreToSend const& entry : queue)
    text += LeaderboardJsonParser::toSubmitScoreJson(entry.score).toString(false);
  std::set<std::string> sent;
  for (ScoreToSend const& entry : queue) sent.insert(entry.id);
  auto const removeSent = [this, &account, &sent] {
    updateFile(account.file, [&sent](Queue& file, Results&) {
      file.remove_if([&sent](ScoreToSend const& entry) { return sent.count(entry.id) > 0; });
    });
  };
  std::string token;
  try {
    token = m_identityBase->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    if (signedInAccount() != account.id) return;
    LeaderboardRequest request("score");
    request << ScoresBody(text, token);
    HttpCloudClient().post(*m_identityBase, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
    removeSent();
    for (auto own = m_own.begin(); own != m_own.end();) {
      if (own->file != account.file || sent.count(own->entry.id) == 0) {
        ++own;
        continue;
      }
      if (own->entry.onSuccess) post(own->entry.onSuccess);
      own = m_own.erase(own);
    }
  } catch (Exception const& e) {
    int const status = e.getStatus();
    // The client repeats a request refused with 401 under a new token, but the
    // body stays encrypted under the old one: that refusal is not the scores'.
    bool const tokenReplaced = !token.empty() && token != m_identityBase->getAccessTokenValue();
    bool const refused = status >= 400 && status <= 499 && !tokenReplaced;
    ErrorCode const code = refused ? ERROR_BAD_REQUEST : ERROR_NETWORK;
    if (refused) removeSent();
    for (auto own = m_own.begin(); own != m_own.end();) {
      if (own->file != account.file || sent.count(own->entry.id) == 0) {
        ++own;
        continue;
      }
      if (own->entry.onFailure) {
        fail(own->entry.onFailure, code);
        own->entry.onSuccess = SubmitSuccess();
        own->entry.onFailure = Failure();
      }
      own = refused ? m_own.erase(own) : std::next(own);
    }
  }
}

// --- kept results

bool Leaderboard::Impl::findCached(Account const& account, std::string const& key, Result& result) {
  Queue queue;
  Results cached;
  if (readFile(account.file, queue, cached)) {
    auto const found = cached.find(key);
    if (found != cached.end()) {
      result = found->second;
      return true;
    }
  }
  auto const fetched = m_fetched.find(account.file);
  if (fetched == m_fetched.end()) return false;
  auto const found = fetched->second.find(key);
  if (found == fetched->second.end()) return false;
  result = found->second;
  return true;
}

void Leaderboard::Impl::keepResult(Account const& account, std::string const& key, Result const& result) {
  m_fetched[account.file][key] = result;
  updateFile(account.file, [&key, &result](Queue&, Results& cached) { cached[key] = result; });
}

// --- the file

util::JSON Leaderboard::Impl::toJSON(Queue const& queue, Results const& cached) {
  std::vector<util::JSON> entries;
  for (ScoreToSend const& entry : queue) {
    util::JSON element;
    element[ENTRY_ID] = entry.id;
    element[SCORE] = entry.score.toString();
    entries.push_back(element);
  }
  std::vector<util::JSON> results;
  for (auto const& kept : cached) {
    util::JSON element;
    element[LEADERBOARD_ID] = kept.second.getLeaderboardId();
    element[RANK] = static_cast<long long>(kept.second.getRank());
    element[SCORE] = kept.second.getScore().toString();
    results.push_back(element);
  }
  util::JSON document;
  document[SCORES_TO_SEND] = entries;
  document[CACHED_SCORES] = results;
  return document;
}

void Leaderboard::Impl::fromJSON(util::JSON const& json, Queue& queue, Results& cached) {
  Queue readQueue;
  size_t place = 0;
  for (util::JSON const& element : json.getArray(SCORES_TO_SEND)) {
    std::string const text = element.getString(SCORE);
    std::string const id =
        element.has(ENTRY_ID) ? element.getString(ENTRY_ID) : std::to_string(place) + "-" + util::SHA1::hash(text);
    readQueue.push_back(ScoreToSend{Score::fromString(text), SubmitSuccess(), Failure(), id});
    ++place;
  }
  Results readResults;
  for (util::JSON const& element : json.getArray(CACHED_SCORES)) {
    std::string const leaderboardId = element.getString(LEADERBOARD_ID);
    Score const score = Score::fromString(element.getString(SCORE));
    int64_t const rank = element.getInt64(RANK);
    readResults.insert(std::make_pair(resultKey(leaderboardId, score.getLevel()), Result(leaderboardId, rank, score)));
  }
  queue.swap(readQueue);
  cached.swap(readResults);
}

namespace {

// The file's content as queue and results; a missing file (empty content) or
// one that is no such object reads as empty and is replaced by the next write.
void parseContent(std::string const& content, Leaderboard::Impl::Queue& queue, Leaderboard::Impl::Results& cached) {
  try {
    util::JSON document;
    document.parse(content);
    Leaderboard::Impl::fromJSON(document, queue, cached);
  } catch (std::exception const&) {
    queue.clear();
    cached.clear();
  }
}

}  // namespace

bool Leaderboard::Impl::readFile(std::string const& file, Queue& queue, Results& cached) {
  try {
    storage::LocalStorage store(file);
    parseContent(store.content(), queue, cached);
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "The scores file could not be read: %s", e.what());
    return false;
  }
}

bool Leaderboard::Impl::updateFile(std::string const& file, std::function<void(Queue&, Results&)> const& change) {
  try {
    storage::LocalStorage store(file);
    Queue queue;
    Results cached;
    parseContent(store.content(), queue, cached);
    change(queue, cached);
    store.setContent(toJSON(queue, cached).toString(false));
    store.save();
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "The scores file was not written: %s", e.what());
    return false;
  }
}

}  // namespace vnt
