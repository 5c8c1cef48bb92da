// The score queue of the leaderboard service: the encrypted submission of an
// account's queue, and the per-account file that keeps the queue and the last
// fetched results.

#include <cstdint>
#include <exception>
#include <set>
#include <utility>

#include "core/LeasedClaims.h"
#include "lang/Log.h"
#include "leaderboard/LeaderboardImpl.h"
#include "leaderboard/LeaderboardJsonParser.h"
#include "leaderboard/LeaderboardRequest.h"
#include "leaderboard/ScoresBody.h"
#include "net/HttpRequest.h"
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
char const* const CLAIM = "claim";
char const* const CLAIMED_UNTIL = "claimedUntil";
char const* const ANSWERED_SCORES = "answeredScores";
char const* const CODE = "code";
// Answers kept in the file for owners that have not read them yet; an owner
// that finds none puts its entry back (sent again rather than lost).
std::size_t const MAX_ANSWERS = 256;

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
  return Leaderboard::Impl::ScoreToSend{entry.score, Leaderboard::SubmitSuccess(), Leaderboard::Failure(), entry.id,
                                        std::string(), 0};
}

bool contains(std::list<Leaderboard::Impl::ScoreToSend> const& queue, std::string const& id) {
  for (auto const& entry : queue)
    if (entry.id == id) return true;
  return false;
}

// How long a claim holds: a send makes at most four exchanges (the token's
// refresh, the post, its repeat after 401), each bounded.
int64_t claimLeaseMs() {
  return 4 * static_cast<int64_t>(claims::exchangeTimeLimitMs()) + claims::EXCHANGE_MARGIN_MS;
}

// A claim ("<process id>/<send>") of another send that has not lapsed.
bool claimHeld(Leaderboard::Impl::ScoreToSend const& entry, int64_t now) {
  return claims::claimHeld(entry.claim, entry.claimedUntil, now, 2 * claimLeaseMs());
}

void applyUnsettled(Leaderboard::Impl::Content& content, Leaderboard::Impl::Unsettled const& u) {
  for (auto entry = content.queue.begin(); entry != content.queue.end(); ++entry) {
    if (entry->id != u.id) continue;
    if (u.remove) {
      content.queue.erase(entry);
      if (u.code != -2) content.answers.push_back(std::make_pair(u.id, u.code));
    } else if (entry->claim == u.claim) {
      entry->claim.clear();
      entry->claimedUntil = 0;
    }
    break;
  }
  while (content.answers.size() > MAX_ANSWERS) content.answers.pop_front();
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
    ScoreToSend entry{score, SubmitSuccess(), Failure(), pf::UUID().generateUUID(), std::string(), 0};
    added.push_back(Own{account.file, entry, false});
  }
  added.back().entry.onSuccess = onSuccess;
  added.back().entry.onFailure = onFailure;
  bool const stored = updateFile(account.file, [&added](Content& content) {
    for (Own const& own : added) content.queue.push_back(forFile(own.entry));
    return true;
  });
  for (Own& own : added) own.stored = stored;
  m_own.splice(m_own.end(), added);
}

void Leaderboard::Impl::storeOwn(std::string const& file) {
  std::list<Own*> refused;
  for (Own& own : m_own)
    if (own.file == file && !own.stored) refused.push_back(&own);
  if (refused.empty()) return;
  bool const stored = updateFile(file, [&refused](Content& content) {
    for (Own const* own : refused)
      if (!contains(content.queue, own->entry.id)) content.queue.push_back(forFile(own->entry));
    return true;
  });
  if (stored)
    for (Own* own : refused) own->stored = true;
}

void Leaderboard::Impl::answer(Own& own, int code) {
  if (code < 0) {
    if (own.entry.onSuccess) post(own.entry.onSuccess);
  } else if (own.entry.onFailure) {
    fail(own.entry.onFailure, static_cast<ErrorCode>(code));
  } else {
    return;  // a success callback alone waits for the send that takes the score
  }
  own.entry.onSuccess = SubmitSuccess();
  own.entry.onFailure = Failure();
}

Leaderboard::Impl::Queue Leaderboard::Impl::claimEntries(std::string const& file, std::string const& claim) {
  std::vector<Unsettled> const owed = m_unsettled[file];
  Queue claimed;
  std::map<std::string, int> settled;  // own entries another writer settled: their answers
  bool const done = updateFile(file, [&](Content& content) {
    claimed.clear();
    settled.clear();
    bool change = !owed.empty();
    for (Unsettled const& u : owed) applyUnsettled(content, u);
    for (Own const& own : m_own) {
      if (own.file != file || !own.stored || contains(content.queue, own.entry.id)) continue;
      // Gone from the queue: settled by another writer, whose answer is kept for
      // us. Without one (a damaged file read as empty) it goes back in.
      bool answered = false;
      for (auto a = content.answers.begin(); a != content.answers.end(); ++a) {
        if (a->first != own.entry.id) continue;
        settled[own.entry.id] = a->second;
        content.answers.erase(a);
        answered = true;
        break;
      }
      if (!answered) content.queue.push_back(forFile(own.entry));
      change = true;
    }
    if (claim.empty()) return change;
    // Read under the lock: a claim made while this one waited is not from the future.
    int64_t const now = claims::wallClockMs();
    int64_t const until = now + claimLeaseMs();
    for (ScoreToSend& entry : content.queue) {
      if (claimHeld(entry, now)) continue;
      entry.claim = claim;
      entry.claimedUntil = until;
      claimed.push_back(entry);
      change = true;
    }
    return change;
  });
  if (!done) return Queue();
  m_unsettled.erase(file);
  for (auto own = m_own.begin(); own != m_own.end();) {
    auto const found = own->file == file ? settled.find(own->entry.id) : settled.end();
    if (found == settled.end()) {
      ++own;
      continue;
    }
    answer(*own, found->second);
    own = m_own.erase(own);
  }
  return claimed;
}

void Leaderboard::Impl::settle(std::string const& file, std::string const& claim, Queue const& sent, int code) {
  std::vector<Unsettled> owed;
  for (ScoreToSend const& entry : sent) {
    // Entries of others keep an answer in the file for their owners.
    bool own = false;
    for (Own const& o : m_own)
      if (o.file == file && o.entry.id == entry.id) own = true;
    owed.push_back(Unsettled{entry.id, claim, code != ERROR_NETWORK, own ? -2 : code});
  }
  bool const written = updateFile(file, [&owed](Content& content) {
    for (Unsettled const& u : owed) applyUnsettled(content, u);
    return !owed.empty();
  });
  // Written by the next claim: until then, or until the claim lapses, nobody
  // sends these entries again.
  if (!written) {
    std::vector<Unsettled>& later = m_unsettled[file];
    later.insert(later.end(), owed.begin(), owed.end());
  }
}

void Leaderboard::Impl::submitAllScores(Account const& account) {
  if (offline()) return;
  storeOwn(account.file);
  // The token must be the queue's account's: another account's scores wait for
  // it. A login replaces the profile before the tokens, so a token fetched while
  // the profile still names the account is the account's.
  bool const signedIn = !account.id.empty() && signedInAccount() == account.id;
  std::string const claim = signedIn ? claims::newClaim() : std::string();
  Queue queue = claimEntries(account.file, claim);
  if (!signedIn) return;
  for (Own& own : m_own) {
    if (own.file != account.file || contains(queue, own.entry.id)) continue;
    if (!own.stored) {
      // Own entries the file refused are known here alone.
      queue.push_back(own.entry);
    } else if (own.entry.onFailure) {
      // In the file but not this send's (another writer's send holds it, or the
      // file's lock could not be had): kept for the next call.
      answer(own, ERROR_NETWORK);
    }
  }
  if (queue.empty()) return;
  std::string text;
  for (ScoreToSend const& entry : queue)
    text += LeaderboardJsonParser::toSubmitScoreJson(entry.score).toString(false);
  std::set<std::string> sent;
  for (ScoreToSend const& entry : queue) sent.insert(entry.id);
  int code = -1;
  std::string token;
  try {
    net::HttpRequest::TimeLimitScope limit(claims::exchangeTimeLimitMs());
    token = m_identityBase->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    if (signedInAccount() != account.id) {
      settle(account.file, claim, queue, ERROR_NETWORK);
      return;
    }
    LeaderboardRequest request("score");
    request << ScoresBody(text, token);
    HttpCloudClient().post(*m_identityBase, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  } catch (Exception const& e) {
    int const status = e.getStatus();
    // The client repeats a request refused with 401 under a new token, but the
    // body stays encrypted under the old one: that refusal is not the scores'.
    bool const tokenReplaced = !token.empty() && token != m_identityBase->getAccessTokenValue();
    bool const refused = status >= 400 && status <= 499 && !tokenReplaced;
    code = refused ? ERROR_BAD_REQUEST : ERROR_NETWORK;
  } catch (...) {
    // Whatever else left the send: the claim goes, the entries stay.
    settle(account.file, claim, queue, ERROR_NETWORK);
    throw;
  }
  settle(account.file, claim, queue, code);
  for (auto own = m_own.begin(); own != m_own.end();) {
    if (own->file != account.file || sent.count(own->entry.id) == 0) {
      ++own;
      continue;
    }
    // Kept for the next call only when the file holds it.
    int const answered = code == ERROR_NETWORK && !own->stored ? static_cast<int>(ERROR_OTHER) : code;
    answer(*own, answered);
    own = code == ERROR_NETWORK ? std::next(own) : m_own.erase(own);
  }
}

// --- kept results

bool Leaderboard::Impl::findCached(Account const& account, std::string const& key, Result& result) {
  Content content;
  if (readFile(account.file, content)) {
    auto const found = content.cached.find(key);
    if (found != content.cached.end()) {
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
  updateFile(account.file, [&key, &result](Content& content) {
    content.cached[key] = result;
    return true;
  });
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
    readQueue.push_back(ScoreToSend{Score::fromString(text), SubmitSuccess(), Failure(), id, std::string(), 0});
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

util::JSON Leaderboard::Impl::toJSON(Content const& content) {
  util::JSON document = toJSON(content.queue, content.cached);
  std::vector<util::JSON>& entries = document.getArray(SCORES_TO_SEND);
  auto entry = content.queue.begin();
  for (util::JSON& element : entries) {
    if (!entry->claim.empty()) {
      element[CLAIM] = entry->claim;
      element[CLAIMED_UNTIL] = static_cast<long long>(entry->claimedUntil);
    }
    ++entry;
  }
  if (!content.answers.empty()) {
    std::vector<util::JSON> answers;
    for (auto const& a : content.answers) {
      util::JSON element;
      element[ENTRY_ID] = a.first;
      element[CODE] = static_cast<long long>(a.second);
      answers.push_back(element);
    }
    document[ANSWERED_SCORES] = answers;
  }
  return document;
}

void Leaderboard::Impl::fromJSON(util::JSON const& json, Content& content) {
  Content read;
  fromJSON(json, read.queue, read.cached);
  auto entry = read.queue.begin();
  for (util::JSON const& element : json.getArray(SCORES_TO_SEND)) {
    if (element.has(CLAIM)) {
      entry->claim = element.getString(CLAIM);
      entry->claimedUntil = element.getInt64(CLAIMED_UNTIL);
    }
    ++entry;
  }
  if (json.has(ANSWERED_SCORES))
    for (util::JSON const& element : json.getArray(ANSWERED_SCORES))
      read.answers.push_back(std::make_pair(element.getString(ENTRY_ID), static_cast<int>(element.getInt64(CODE))));
  std::swap(content, read);
}

namespace {

// The file's content; a missing file (empty content) or one that is no such
// object reads as empty and is replaced by the next write.
void parseContent(std::string const& text, Leaderboard::Impl::Content& content) {
  try {
    util::JSON document;
    document.parse(text);
    Leaderboard::Impl::fromJSON(document, content);
  } catch (std::exception const&) {
    content = Leaderboard::Impl::Content();
  }
}

}  // namespace

bool Leaderboard::Impl::readFile(std::string const& file, Content& content) {
  try {
    storage::LocalStorage store(file);
    parseContent(store.content(), content);
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "The scores file could not be read: %s", e.what());
    return false;
  }
}

bool Leaderboard::Impl::updateFile(std::string const& file, std::function<bool(Content&)> const& change) {
  try {
    storage::LocalStorage store(file);
    Content content;
    parseContent(store.content(), content);
    if (!change(content)) return true;
    store.setContent(toJSON(content).toString(false));
    store.save();
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "The scores file was not written: %s", e.what());
    return false;
  }
}

}  // namespace vnt
