#pragma once

// SDK-internal: games do not include this header.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ServiceWorkers.h"
#include "lang/Mutex.h"
#include "vnt/Storage.h"

namespace vnt {

class IdentityLevel2;

// The storage service's work. Worker policy: RELEASED (the facade calls
// release(); the object is deleted on the host's thread after its last worker).
// Fields below the kit are constant after construction, but for the turns.
class Storage::Impl {
 public:
  // Throws vnt::Exception "Storage::Storage: Invalid 'identity' argument." for a
  // null identity.
  Impl(IdentityLevel2* identity, Scope scope);
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Ends the facade's use: drops queued callbacks, deletes this object now or
  // after the last worker. Host's thread.
  void release();

  // Entry points of the facade: each starts one worker.
  void set(std::string const& key, std::string const& value, SetSuccess const& onSuccess, SetFailure const& onError,
           UploadMode mode);
  void set(std::string const& key, std::string const& value, SetSuccess const& onSuccess, Failure const& onError,
           ConflictResolver const& onConflict, UploadMode mode);
  void get(std::string const& key, GetSuccess const& onSuccess, Failure const& onError);
  void getFromAccounts(std::vector<std::string> const& accountIds, std::string const& key,
                       QuerySuccess const& onSuccess, Failure const& onError);

  static std::string keyPrefix(int scope);
  // The key as sent to the service: prefixed and escaped unless the scope is raw.
  std::string buildKey(std::string const& key) const;
  // "cirrant_storage_hashes_" and the account id; an id that is not a plain file
  // name ([A-Za-z0-9._-], not "." or "..") is replaced by its SHA-1.
  static std::string cacheFileName(std::string const& accountId);
  static std::string loadHash(std::string const& file, std::string const& serviceKey);
  static void saveHash(std::string const& file, std::string const& serviceKey, std::string const& hash);
  static void deleteLocalKey(std::string const& file, std::string const& serviceKey);

  static std::string getStorageUploadModeAsString(UploadMode mode);
  // Throws vnt::Exception with status -2 when the encoder fails.
  static std::string applyStorageUploadMode(std::string const& value, std::string const& encoding);
  // Throws vnt::Exception with status -2 for a value that cannot be decoded.
  static std::string revertStorageUploadMode(std::string const& value, std::string const& encoding);
  static ErrorCode mapErrorCode(int status);

  static std::string const UNRESERVED_CHARACTERS;

 private:
  ~Impl();

  // What one operation needs on its worker, fixed on the host's thread.
  struct Call {
    std::string key;         // as the game gave it
    std::string serviceKey;  // as sent
    std::string account;     // the account signed in at the call, which its exchanges need
    std::string file;        // that account's hash cache
  };
  struct ReadResult {
    int code = 0;  // 0: success, else an ErrorCode
    std::string value;
    std::string undecodable;  // why the service's value could not be decoded (code ERROR_OTHER)
  };

  // Calls on one key of one account take turns, in call order: a write sends the
  // hash the call before it left, and a read never overtakes an earlier write. A
  // turn lasts until its call has answered, a resolver and its forced write included.
  using TurnId = std::pair<std::string, std::string>;  // account, service key
  struct Turn {
    std::function<void()> run;      // on a worker; ends the turn
    std::function<void()> refused;  // reports the call when no worker could start `run`
  };

  Call makeCall(std::string const& key) const;
  // Starts `turn` at once when no call on its key runs, else queues it behind them.
  // Throws what the kit throws when no thread can be made.
  void takeTurn(Call const& call, Turn const& turn);
  // Ends the running call's turn and starts the next queued one. Any thread.
  void endTurn(Call const& call) noexcept;
  // Runs `task` on a worker holding the identity; false when no worker could
  // start (the service or the identity is going).
  bool startWorker(std::function<void()> const& task);
  void post(std::function<void()> const& fn) { m_workers.post(fn); }

  // Worker side. sendKeyValue throws vnt::Exception on failure.
  void sendKeyValue(Call const& call, std::string const& value, bool force, SetSuccess const& onSuccess,
                    UploadMode mode);
  // sendKeyValue with its failures as a code: true when the write went through.
  bool trySend(Call const& call, std::string const& value, bool force, SetSuccess const& onSuccess, UploadMode mode,
               ErrorCode& code);
  // The read of the key. The service's hash is kept only for a value that
  // decodes; one that does not fails the read with ERROR_OTHER (a resolver is
  // offered it as a conflict with an empty value).
  ReadResult read(Call const& call);
  // The answer ERROR_OTHER, queued, of a call with a two-argument failure
  // callback: that of a step that leaves abnormally (see answerOnThrow).
  auto answerOther(Call const& call, Failure const& onError) {
    return [this, call, onError] {
      if (onError) post([onError, call] { onError(call.key, ERROR_OTHER); });
    };
  }
  // The forced write of a resolved conflict, on a new worker; onError is queued.
  // True when the write started: it then ends the call's turn.
  bool forceWrite(Call const& call, std::string const& value, SetSuccess const& onSuccess, Failure const& onError,
                  UploadMode mode);
  // Host's thread: the resolver's part of a conflict after the read. True when a
  // forced write took the call's turn over.
  bool resolveConflict(Call const& call, std::string const& value, ReadResult const& server,
                       SetSuccess const& onSuccess, Failure const& onError, ConflictResolver const& onConflict,
                       UploadMode mode);

  ServiceWorkers m_workers;

  std::string const m_keyPrefix;
  IdentityLevel2* const m_identity;  // not owned; held by each worker while it runs
  bool const m_escape;

  std::mutex m_turnsMutex;
  // Guarded by m_turnsMutex. A key is present while one of its calls runs, with the
  // calls queued behind that one.
  std::map<TurnId, std::deque<Turn>> m_turns;

  static lang::Mutex sm_mutex;  // guards every access to a hash cache file
  // Hashes a cache file could not take yet (its lock was not had, a full disk),
  // by file and service key; "" for a deleted one. Newer than the file's: read
  // before it, and written with the next change of the file. Guarded by sm_mutex.
  static std::map<std::string, std::map<std::string, std::string>> sm_unstored;
};

}  // namespace vnt
