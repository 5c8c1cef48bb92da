/*
 * Reads and writes values by key at a cloud service and keeps, for each account, a local cache of
 * the hash the service gave for each key; the next write sends that hash so the service can detect
 * a conflict. A single-key call is fixed in a Call on the calling thread, waits in m_turns behind
 * earlier calls on the same account and key, then runs on a worker that queues the answer. A
 * conflicting write reads the service's value and either reports it or lets a resolver choose a
 * value to write with force. Queries over several accounts use neither turns nor hashes.
 */
#include "storage/StorageImpl.h"

#include <cstdio>
#include <exception>
#include <map>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "core/Compression.h"
#include "lang/Log.h"
#include "lang/ScopeExit.h"
#include "net/HttpResponse.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "storage/StorageJsonParser.h"
#include "storage/StorageRequest.h"
#include "util/BaseN.h"
#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/UserProfile.h"

namespace vnt {

namespace {

char const* const TAG = "StorageImpl";
char const* const ENCODING_PLAIN = "SDKv1";
char const* const ENCODING_COMPRESSED = "SDKv2";
char const* const HASHES = "hashes";
// Status given to a value the codec fails on. mapErrorCode has no case for it, so callers see
// ERROR_OTHER.
int const UNREADABLE = -2;
// The refusal of a call's exchange after an account switch: nothing of the call may
// reach another account's space, nor its hashes mix with that account's.
char const* const OTHER_ACCOUNT = "the call's account is not signed in";
// A value refused before anything is sent, reported as the service's 400 would be.
int const REFUSED = 400;

// An empty name passes, as the loop finds nothing to reject; cacheFileName then returns its bare
// prefix. An id such as "a/b" fails on the slash and is hashed instead.
bool isPlainFileName(std::string const& name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    bool const ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string const Storage::Impl::UNRESERVED_CHARACTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Static because several Storage objects may use the same account's cache file, and each change of
// that file is a read followed by a write.
lang::Mutex Storage::Impl::sm_mutex;
std::map<std::string, std::map<std::string, std::string>> Storage::Impl::sm_unstored;

// SCOPE_RAW gets a prefix here too, but m_escape is false for it, so buildKey returns the key
// before the prefix is used.
Storage::Impl::Impl(IdentityLevel2* identity, Scope scope)
    : m_workers(ServiceWorkers::RELEASED, TAG),
      m_keyPrefix(keyPrefix(scope)),
      m_identity(identity),
      m_escape(scope != SCOPE_RAW) {
  if (!identity) throw Exception("Storage::Storage: Invalid 'identity' argument.");
}

Storage::Impl::~Impl() = default;

void Storage::Impl::release() {
  // The object may already be deleted when this returns, so nothing may follow the call.
  m_workers.release([this] { delete this; });
}

std::string Storage::Impl::keyPrefix(int scope) {
  switch (scope) {
    case SCOPE_RAW:
    case SCOPE_CLIENT:
      return "[my]/[client]/";
    case SCOPE_DISTRIBUTION_CHANNEL:
      return "[my]/[client]/[distChannel]/";
    default:
      return std::string();
  }
}

// The prefix goes in as it is and only the game's key is escaped. With SCOPE_CLIENT, "my key"
// becomes "[my]/[client]/my_20key"; an underscore is itself escaped, as _5F.
std::string Storage::Impl::buildKey(std::string const& key) const {
  if (!m_escape) return key;
  std::string result = m_keyPrefix;
  for (char c : key) {
    if (UNRESERVED_CHARACTERS.find(c) != std::string::npos) {
      result += c;
      continue;
    }
    // The byte as a signed 8-bit number widened to 32 bits: 0xC3 gives _FFFFFFC3.
    char hex[16];
    // Going through signed char gives the same key where plain char is unsigned. The longest
    // result is the underscore, eight digits and the terminator, 10 of the 16 bytes. Values are
    // stored under these keys, so another format would no longer find them.
    std::snprintf(hex, sizeof hex, "_%X", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
    result += hex;
  }
  return result;
}

std::string Storage::Impl::cacheFileName(std::string const& accountId) {
  return "cirrant_storage_hashes_" + (isPlainFileName(accountId) ? accountId : util::SHA1::hash(accountId));
}

std::string Storage::Impl::loadHash(std::string const& file, std::string const& serviceKey) {
  lang::Mutex::Lock lock(sm_mutex);
  auto const unstored = sm_unstored.find(file);
  if (unstored != sm_unstored.end()) {
    auto const found = unstored->second.find(serviceKey);
    // An empty entry marks a deleted key and is returned as it stands; going on to the file could
    // bring back the hash from before the deletion.
    if (found != unstored->second.end()) return found->second;
  }
  try {
    storage::LocalStorage store(file);
    util::JSON document;
    document.parse(store.content());
    if (document.hasObject(HASHES) && document.get(HASHES).hasString(serviceKey))
      return document.get(HASHES).getString(serviceKey);
  } catch (std::exception const& e) {
    // A missing or damaged cache sends an empty hash: the service then decides.
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local hash cache %s unusable: %s", file.c_str(), e.what());
  }
  return std::string();
}

namespace {

// Writes `hashes` (an empty hash: the key's is removed) into the cache file;
// throws what the store throws when the file cannot take them.
void storeHashes(std::string const& file, std::map<std::string, std::string> const& hashes) {
  // The caller must hold sm_mutex: the file is read, changed and saved as a whole, so another
  // writer in between would lose its hashes.
  storage::LocalStorage store(file);
  util::JSON document;
  try {
    document.parse(store.content());
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local hash cache %s damaged, replaced: %s", file.c_str(), e.what());
    // The price of starting empty is that the hashes of other keys are gone, and their next write
    // sends an empty hash.
    document = util::JSON();
  }
  // Content that is no object holds no hash: kept, every later hash would be lost
  // and every write would meet a conflict with its own earlier value.
  if (!document.isNull() && !document.isObject()) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local hash cache %s is no object, replaced", file.c_str());
    document = util::JSON();
  }
  // Also replaces an entry of this name that is no object. Other members of the document are kept.
  if (!document.hasObject(HASHES)) document[HASHES] = std::map<std::string, util::JSON>();
  for (auto const& hash : hashes) {
    if (hash.second.empty())
      document.getObject(HASHES).erase(hash.first);
    else
      document[HASHES][hash.first] = hash.second;
  }
  store.setContent(document.toString(false));
  // A return without an exception is what the callers take as proof that the file has the hashes;
  // they then drop their copy in memory.
  store.save();
}

}  // namespace

// Enters the hash in memory first and then writes all of the file's unstored hashes together. If
// the write for key "a" fails, its hash stays in sm_unstored, where loadHash finds it, and the
// next successful write for key "b" stores both.
void Storage::Impl::saveHash(std::string const& file, std::string const& serviceKey, std::string const& hash) {
  lang::Mutex::Lock lock(sm_mutex);
  // Kept here until the file has it, with any other the file could not take yet.
  std::map<std::string, std::string>& unstored = sm_unstored[file];
  unstored[serviceKey] = hash;
  try {
    storeHashes(file, unstored);
    // Reached only when the whole map was written, so all of it can go. The reference `unstored`
    // is invalid from here on.
    sm_unstored.erase(file);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Local hash cache %s not written, the hash is kept in memory: %s",
             file.c_str(), e.what());
  }
}

// Records an empty hash, which storeHashes turns into a removal. If the file cannot be written,
// the empty entry stays in memory and hides the old hash that is still in the file.
void Storage::Impl::deleteLocalKey(std::string const& file, std::string const& serviceKey) {
  lang::Mutex::Lock lock(sm_mutex);
  std::map<std::string, std::string>& unstored = sm_unstored[file];
  unstored[serviceKey] = std::string();
  try {
    storeHashes(file, unstored);
    sm_unstored.erase(file);
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Key deleted from local cache");
  } catch (std::exception const&) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Key deletion kept in memory: the local cache could not be written");
  }
}

std::string Storage::Impl::getStorageUploadModeAsString(UploadMode mode) {
  return mode == UPLOAD_MODE_PLAIN ? ENCODING_PLAIN : ENCODING_COMPRESSED;
}

std::string Storage::Impl::applyStorageUploadMode(std::string const& value, std::string const& encoding) {
  if (encoding == ENCODING_PLAIN) return value;
  // Readers refuse to uncompress more: such a value could never be read back.
  if (value.size() > compress_max_size) throw Exception("StorageImpl: value too large to compress", REFUSED);
  // The size check stays outside this try: caught here, its status 400 would become UNREADABLE,
  // and the game would get ERROR_OTHER instead of ERROR_BAD_REQUEST.
  try {
    // Compressed bytes are binary; Base64 turns them into text for the form field.
    return util::Base64::encode(Compression::compress(value));
  } catch (std::exception const& e) {
    throw Exception(e.what(), UNREADABLE);
  }
}

std::string Storage::Impl::revertStorageUploadMode(std::string const& value, std::string const& encoding) {
  // Anything but the exact plain name, the empty one included, is compressed.
  if (encoding == ENCODING_PLAIN) return value;
  try {
    return Compression::uncompress(util::Base64::decode(value));
  } catch (std::exception const& e) {
    // read passes this text on as `undecodable`, and resolveConflict recognises the case by the
    // text not being empty. The fixed beginning ensures that even when e.what() is empty.
    throw Exception(std::string("StorageImpl: value could not be decoded: ") + e.what(), UNREADABLE);
  }
}

// Takes the status carried by an Exception: an HTTP status, or a negative one set on this side.
// 409 gives ERROR_CONFLICT, which starts the conflict handling in both set methods; 500 and
// UNREADABLE alike give ERROR_OTHER.
Storage::ErrorCode Storage::Impl::mapErrorCode(int status) {
  switch (status) {
    case 400:
      return ERROR_BAD_REQUEST;
    case 404:
      return ERROR_NOT_FOUND;
    case 409:
      return ERROR_CONFLICT;
    case -1:
      return ERROR_NETWORK;
    default:
      return ERROR_OTHER;
  }
}

// Runs before the call is queued, so a login while it waits cannot move it to another account: the
// exchange is bound to the account noted here.
Storage::Impl::Call Storage::Impl::makeCall(std::string const& key) const {
  Call call;
  call.key = key;
  call.serviceKey = buildKey(key);
  // A copy: logins and profile refreshes replace the held profile on their workers.
  call.account = m_identity->copyUserProfile().getAccountId();
  call.file = cacheFileName(call.account);
  return call;
}

bool Storage::Impl::startWorker(std::function<void()> const& task) {
  if (startWithIdentity(m_workers, m_identity, task)) return true;
  LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "The service or its identity is gone: nothing sent");
  return false;
}

// An entry in m_turns means that a call on the key is running, even when its queue is empty. The
// emplace therefore decides: a new entry makes this call the running one, an existing entry puts
// it at the end of the queue. Of three quick calls on one key the first starts and two wait, each
// started by the endTurn of the one before.
void Storage::Impl::takeTurn(Call const& call, Turn const& turn) {
  {
    std::lock_guard<std::mutex> lock(m_turnsMutex);
    auto const entry = m_turns.emplace(TurnId(call.account, call.serviceKey), std::deque<Turn>());
    if (!entry.second) {
      entry.first->second.push_back(turn);
      return;
    }
  }
  // Covers a false result and an exception from startWorker alike. Without it the entry would
  // stay, and later calls on the key would wait forever. The lock is released by now, as endTurn
  // takes the same mutex, which is not recursive.
  bool started = false;
  auto const end = lang::ScopeHelper() += [this, &call, &started] {
    if (!started) endTurn(call);
  };
  started = startWorker(turn.run);
  // Runs before the guard above, so this call's refusal is queued ahead of the answers of the
  // calls behind it.
  if (!started) turn.refused();
}

// Loops until a queued call has a worker or the queue is empty; a call that gets no worker is
// refused and the next one tried, so one refusal does not strand the rest. It must not throw
// because scope guards run it, possibly while an exception is on its way.
void Storage::Impl::endTurn(Call const& call) noexcept {
  try {
    for (;;) {
      Turn next;
      {
        std::lock_guard<std::mutex> lock(m_turnsMutex);
        auto const it = m_turns.find(TurnId(call.account, call.serviceKey));
        if (it == m_turns.end()) return;
        if (it->second.empty()) {
          // Removing the entry marks the key as idle, so the next takeTurn starts at once. It
          // happens under the same lock as the empty check, or a call queued in between would be
          // lost.
          m_turns.erase(it);
          return;
        }
        // Taken out under the lock but started after it, so that neither starting a thread nor
        // refusing a call holds up other keys.
        next = std::move(it->second.front());
        it->second.pop_front();
      }
      try {
        // The entry stays in the map: the started call now owns the turn and ends it itself.
        if (startWorker(next.run)) return;
      } catch (std::exception const& e) {
        LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "No worker for a queued call: %s", e.what());
      }
      next.refused();
    }
  } catch (...) {
    // Out of memory: the calls still queued on the key stay unanswered.
  }
}

void Storage::Impl::sendKeyValue(Call const& call, std::string const& value, bool force, SetSuccess const& onSuccess,
                                 UploadMode mode) {
  std::string const encoding = getStorageUploadModeAsString(mode);
  // Encoded first: a value the encoder fails on is never sent.
  std::string const sent = applyStorageUploadMode(value, encoding);
  FormData form;
  form.append("key", call.serviceKey);
  form.append("value", sent);
  form.append("encoding", encoding);
  // Loaded here on the worker, not in makeCall: only now has the previous call on the key saved
  // the hash this write must be compared with.
  form.append("hash", loadHash(call.file, call.serviceKey));
  form.append("force", force ? "true" : "false");
  StorageRequest request("state");
  request << FormDataBody(form);
  AccountBoundIdentity bound(*m_identity, call.account, OTHER_ACCOUNT);
  net::HttpResponse const response = HttpCloudClient().post(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  // The status travels in the exception, and trySend maps it; this is how a 409 reply becomes
  // ERROR_CONFLICT.
  if (response.status != 200) throw Exception(response.body, response.status);
  // Saved before the success is queued and before the turn ends, so the next write of the key
  // already sends this hash.
  saveHash(call.file, call.serviceKey, StorageJsonParser::toHash(response.body));
  if (onSuccess) {
    // Copied because the queued callback may run after the worker's task, and `call` with it, is
    // gone.
    std::string const key = call.key;
    post([onSuccess, key] { onSuccess(key); });
  }
}

// Returns failures as a code so that callers can go on with the conflict handling. A log record
// that throws in a handler can still leave it, which is why the callers wrap it in answerOnThrow.
Storage::Impl::ReadResult Storage::Impl::read(Call const& call) {
  ReadResult result;
  try {
    StorageRequest request("state");
    request << std::make_pair(std::string("key"), call.serviceKey);
    AccountBoundIdentity bound(*m_identity, call.account, OTHER_ACCOUNT);
    net::HttpResponse const response = HttpCloudClient().get(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT);
    if (response.status != 200) {
      result.code = ERROR_OTHER;
      return result;
    }
    std::pair<std::string, std::string> const hashValue = StorageJsonParser::toHashValuePair(response.body);
    // Decoded before the hash is kept: a hash kept for a value this device could
    // not read would let the next write replace that value without a conflict.
    try {
      result.value = revertStorageUploadMode(hashValue.second, StorageJsonParser::toUploadMode(response.body));
    } catch (Exception const& e) {
      // `result` lives outside the try, so the text survives the rethrow. The outer handler then
      // sets the code, ERROR_OTHER for status UNREADABLE, and the rethrow skips saveHash.
      result.undecodable = e.what();
      throw;
    }
    saveHash(call.file, call.serviceKey, hashValue.first);
  } catch (Exception const& e) {
    result.code = mapErrorCode(e.getStatus());
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Read failed: %s", e.what());
    result.code = ERROR_OTHER;
  } catch (...) {
    // Of no std type (a game's log listener may throw anything): failed alike.
    result.code = ERROR_OTHER;
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Read failed: unknown exception");
  }
  return result;
}

// On success sendKeyValue has already queued onSuccess, so a caller that gets true has nothing
// left to answer. `code` is meant for the false result and is left alone on success.
bool Storage::Impl::trySend(Call const& call, std::string const& value, bool force, SetSuccess const& onSuccess,
                            UploadMode mode, ErrorCode& code) {
  try {
    sendKeyValue(call, value, force, onSuccess, mode);
    return true;
  } catch (Exception const& e) {
    code = mapErrorCode(e.getStatus());
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Write failed: %s", e.what());
    code = ERROR_OTHER;
  } catch (...) {
    code = ERROR_OTHER;
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Write failed: unknown exception");
  }
  return false;
}

namespace {

// A write refused before anything starts: no key, no value, or a compressed value
// longer than readers uncompress.
bool isRefusedWrite(std::string const& key, std::string const& value, Storage::UploadMode mode) {
  // The limit applies to the length before compression, since that is what a reader has to
  // restore. Plain values have no limit here.
  return key.empty() || value.empty() ||
         (Storage::Impl::getStorageUploadModeAsString(mode) != ENCODING_PLAIN && value.size() > compress_max_size);
}

}  // namespace

// The variant without a resolver: on a conflict it reads the service's value and hands it to
// onError as the last argument, leaving the decision to the game.
void Storage::Impl::set(std::string const& key, std::string const& value, SetSuccess const& onSuccess,
                        SetFailure const& onError, UploadMode mode) {
  // Decided before takeTurn, so this answer can arrive ahead of those of earlier calls still
  // waiting on the key.
  if (isRefusedWrite(key, value, mode)) {
    if (onError) post([onError, key, value] { onError(key, ERROR_BAD_REQUEST, value, std::string()); });
    return;
  }
  Call const call = makeCall(key);
  Turn turn;
  turn.run = [this, call, value, onSuccess, onError, mode] {
    // Declared first, so it runs last: the next call on the key starts after this one has queued
    // its answer, also when the body throws.
    auto const end = lang::ScopeHelper() += [this, &call] { endTurn(call); };
    // Each path ends with its answer: anything leaving before it (a failure's log
    // record that throws from a game's listener) answers now; the kit logs it.
    auto const failed = [this, call, value, onError] {
      if (onError) post([onError, call, value] { onError(call.key, ERROR_OTHER, value, std::string()); });
    };
    answerOnThrow(failed, [&] {
      ErrorCode code = ERROR_OTHER;
      if (trySend(call, value, false, onSuccess, mode, code)) return;
      // Without an error callback nothing is reported and no conflict read is made.
      if (!onError) return;
      std::string const key = call.key;
      if (code == ERROR_CONFLICT) {
        // Still inside the turn, so no queued call on this key comes between the refused write and
        // the read. A successful read also saves the service's hash, so a later set is compared
        // with the value reported here.
        ReadResult const server = read(call);
        // When the read fails its own code replaces the conflict: if the connection is lost after
        // the 409, the game gets ERROR_NETWORK and an empty service value.
        if (server.code == 0)
          post([onError, key, value, server] { onError(key, ERROR_CONFLICT, value, server.value); });
        else
          post([onError, key, value, server] {
            onError(key, static_cast<ErrorCode>(server.code), value, std::string());
          });
        return;
      }
      post([onError, key, code, value] { onError(key, code, value, std::string()); });
    });
  };
  // Queued rather than called directly, because endTurn may run this on another call's worker.
  turn.refused = [this, onError, key, value] {
    if (onError) post([onError, key, value] { onError(key, ERROR_OTHER, value, std::string()); });
  };
  takeTurn(call, turn);
}

// The variant with a resolver. The write and the conflict read run on the first worker, the
// resolver on the host's thread and the forced write on a second worker; one turn spans all three,
// so no other call made through this object on the key runs between them.
void Storage::Impl::set(std::string const& key, std::string const& value, SetSuccess const& onSuccess,
                        Failure const& onError, ConflictResolver const& onConflict, UploadMode mode) {
  if (isRefusedWrite(key, value, mode)) {
    if (onError) post([onError, key] { onError(key, ERROR_BAD_REQUEST); });
    return;
  }
  Call const call = makeCall(key);
  Turn turn;
  turn.run = [this, call, value, onSuccess, onError, onConflict, mode] {
    bool handedOn = false;  // to the conflict step on the host's thread
    // Reads `handedOn` when the worker leaves. The flag is set only after the post went through,
    // so an exception from the read or the post still ends the turn here.
    auto const end = lang::ScopeHelper() += [this, &call, &handedOn] {
      if (!handedOn) endTurn(call);
    };
    ErrorCode code = ERROR_OTHER;
    auto const sent = [&] { return trySend(call, value, false, onSuccess, mode, code); };
    if (answerOnThrow(answerOther(call, onError), sent)) return;
    if (code == ERROR_CONFLICT) {
      if (onConflict) {
        // The read runs here; the resolver and what follows it on the host's thread.
        ReadResult const server = answerOnThrow(answerOther(call, onError), [&] { return read(call); });
        post([this, call, value, server, onSuccess, onError, onConflict, mode] {
          // Counted as running: the game may destroy the service in its resolver,
          // and this object must outlive the call.
          if (!m_workers.hold()) return;
          // Declared before `end`, so it runs after it: endTurn still uses this object, which may
          // be deleted once the hold is dropped.
          auto const unhold = lang::ScopeHelper() += [this] { m_workers.unhold(); };
          bool forced = false;
          // Also covers a resolver that throws: `forced` is then still false and the turn ends.
          auto const end = lang::ScopeHelper() += [this, &call, &forced] {
            if (!forced) endTurn(call);
          };
          forced = resolveConflict(call, value, server, onSuccess, onError, onConflict, mode);
        });
        handedOn = true;
        return;
      }
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "onConflict callback was not set, reporting conflict");
    }
    // Reached for failures other than a conflict, and for a conflict without a resolver. In the
    // latter case nothing is read and the old hash stays, so repeating the write would send the
    // same hash again.
    if (onError) {
      std::string const key = call.key;
      post([onError, key, code] { onError(key, code); });
    }
  };
  turn.refused = [this, onError, key] {
    if (onError) post([onError, key] { onError(key, ERROR_OTHER); });
  };
  takeTurn(call, turn);
}

// Offers the resolver three results of the read: a value, a value that could not be decoded and a
// key that is gone, the last two as an empty string. Other failures go straight to onError.
// Callbacks are called directly, as this already runs on the host's thread. False tells the caller
// to end the turn itself.
bool Storage::Impl::resolveConflict(Call const& call, std::string const& value, ReadResult const& server,
                                    SetSuccess const& onSuccess, Failure const& onError,
                                    ConflictResolver const& onConflict, UploadMode mode) {
  std::string const& key = call.key;
  if (server.code == 0) {
    std::string const resolved = onConflict(key, value, server.value);
    if (m_workers.stopping()) return false;  // destroyed by the resolver: nothing more
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Forcing update of key with resolved value");
    return forceWrite(call, resolved, onSuccess, onError, mode);
  }
  // Must come before the test for ERROR_NOT_FOUND: an undecodable value carries ERROR_OTHER, which
  // that test would report as a plain failure without asking the resolver.
  if (!server.undecodable.empty()) {
    // Written by a client this one cannot read: the player may still replace it.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING,
             "The service's value of the key could not be decoded (%s): offered to the resolver as empty",
             server.undecodable.c_str());
    std::string const resolved = onConflict(key, value, std::string());
    if (m_workers.stopping()) return false;
    // An empty answer declines the replacement: nothing is sent, and the service keeps its value.
    if (resolved.empty()) {
      if (onError) onError(key, ERROR_OTHER);
      return false;
    }
    return forceWrite(call, resolved, onSuccess, onError, mode);
  }
  // Past this test the key is known to be gone from the service.
  if (server.code != ERROR_NOT_FOUND) {
    if (onError) onError(key, static_cast<ErrorCode>(server.code));
    return false;
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "The key was deleted on the server, prompting the developer for resolution");
  std::string const resolved = onConflict(key, value, std::string());
  if (m_workers.stopping()) return false;
  // An empty answer accepts the deletion. Nothing is sent and the call counts as a success;
  // dropping the hash makes a later write of the key send an empty one instead of that of the
  // deleted value.
  if (resolved.empty()) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Resolved value is empty, deleting local key");
    deleteLocalKey(call.file, call.serviceKey);
    if (onSuccess) onSuccess(key);
    return false;
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Resetting the key on the server with resolved value");
  return forceWrite(call, resolved, onSuccess, onError, mode);
}

bool Storage::Impl::forceWrite(Call const& call, std::string const& value, SetSuccess const& onSuccess,
                               Failure const& onError, UploadMode mode) {
  // Under the conflicting call's account: a value resolved against that account's
  // is never forced onto another's.
  bool const started = startWorker([this, call, value, onSuccess, onError, mode] {
    // The first worker left the turn open for this step, so this worker has to end it, on success
    // and on failure.
    auto const end = lang::ScopeHelper() += [this, &call] { endTurn(call); };
    ErrorCode code = ERROR_OTHER;
    auto const sent = [&] { return trySend(call, value, true, onSuccess, mode, code); };
    if (answerOnThrow(answerOther(call, onError), sent)) return;
    // Another conflict is not offered to the resolver again; its code goes to onError like other
    // failures.
    if (onError) {
      std::string const key = call.key;
      post([onError, key, code] { onError(key, code); });
    }
  });
  // Called at once, as resolveConflict runs on the host's thread. The false returned next leaves
  // ending the turn to the caller.
  if (!started && onError) onError(call.key, ERROR_OTHER);
  return started;
}

// Takes a turn like a write, although it changes nothing at the service: read may save a hash,
// which must not happen between a write's loadHash and its saveHash.
void Storage::Impl::get(std::string const& key, GetSuccess const& onSuccess, Failure const& onError) {
  if (key.empty()) {
    if (onError) post([onError, key] { onError(key, ERROR_BAD_REQUEST); });
    return;
  }
  Call const call = makeCall(key);
  Turn turn;
  turn.run = [this, call, onSuccess, onError] {
    auto const end = lang::ScopeHelper() += [this, &call] { endTurn(call); };
    // Decoded even when nobody listens for the value: only a readable value's hash is kept.
    ReadResult const result = answerOnThrow(answerOther(call, onError), [&] { return read(call); });
    std::string const key = call.key;
    if (result.code == 0) {
      if (onSuccess) post([onSuccess, key, result] { onSuccess(key, result.value); });
    } else if (onError) {
      post([onError, key, result] { onError(key, static_cast<ErrorCode>(result.code)); });
    }
  };
  turn.refused = [this, onError, key] {
    if (onError) post([onError, key] { onError(key, ERROR_OTHER); });
  };
  takeTurn(call, turn);
}

// Asks for one key of several accounts in one request. It makes no Call, saves no hash and takes
// no turn, so it may overtake a write of the same key that is still queued.
void Storage::Impl::getFromAccounts(std::vector<std::string> const& accountIds, std::string const& key,
                                    QuerySuccess const& onSuccess, Failure const& onError) {
  LANG_LOG("", lang::log::PRIORITY_INFO, "getFromAccounts: accountIds size : %ld",
           static_cast<long>(accountIds.size()));
  if (accountIds.empty() || key.empty()) {
    if (onError) post([onError, key] { onError(key, ERROR_BAD_REQUEST); });
    return;
  }
  std::string const serviceKey = buildKey(key);
  bool const started = startWorker([this, accountIds, key, serviceKey, onSuccess, onError] {
    ErrorCode code = ERROR_OTHER;
    try {
      std::vector<util::JSON> ids(accountIds.begin(), accountIds.end());
      std::map<std::string, util::JSON> body;
      body["accountIds"] = ids;
      body["keys"] = std::vector<util::JSON>(1, util::JSON(serviceKey));
      StorageRequest request("states/query");
      request << JsonBody(util::JSON(body));
      net::HttpResponse const response =
          HttpCloudClient().post(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
      if (response.status == 200) {
        // Without a success callback the reply is not even parsed, so a value that cannot be
        // decoded goes unreported.
        if (!onSuccess) return;
        std::map<std::string, std::string> values;
        // One value that cannot be decoded fails the whole query: the exception leaves the loop
        // before anything is queued and ends as ERROR_OTHER. Partial results are not delivered.
        for (auto const& entry : StorageJsonParser::toAccountValueMap(response.body))
          values[entry.first] = revertStorageUploadMode(entry.second.value, entry.second.uploadMode);
        post([onSuccess, key, values] { onSuccess(key, values); });
        return;
      }
    } catch (Exception const& e) {
      code = mapErrorCode(e.getStatus());
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Query failed: %s", e.what());
    } catch (...) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Query failed: unknown exception");
    }
    // Shared end of the failures. A status other than 200 that did not throw arrives here with the
    // initial ERROR_OTHER.
    if (onError) post([onError, key, code] { onError(key, code); });
  });
  if (!started && onError) post([onError, key] { onError(key, ERROR_OTHER); });
}

}  // namespace vnt
