#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "lang/Mutex.h"
#include "vnt/IdentityBase.h"
#include "vnt/Tokens.h"

namespace io {
class AppDataFileLock;
}

namespace vnt {

// Creating the installation's first account (a login that finds no stored
// refresh token) is one process's step at a time: the caller holds the returned
// lock from before it reads the stored token again until the new account's token
// is stored or the step failed; the system ends it with its process, however it
// ends. Throws vnt::Exception (-1) when another process holds it past
// VNT_FILE_LOCK_WAIT_MS. Login workers only: it may wait that long.
std::unique_ptr<io::AppDataFileLock> lockFirstAccountStep();

// The token state of an identity. The token mutex serialises logins and token
// writes; the tokens themselves are also guarded by a short private lock, so that
// readers copy a consistent snapshot without waiting for a login in progress.
// Lock order: token mutex, then the snapshot lock (never the other way).
class IdentityBase::Impl {
 public:
  Impl() = default;
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // The token mutex; login code holds it across a whole token exchange.
  lang::Mutex& getLock() { return m_lock; }

  // Replaces the tokens; an empty new segment keeps a non-empty one held.
  void updateTokens(Tokens const& tokens);
  void resetAccessToken();
  void invalidateRefreshToken();
  void logout();

  // Snapshot reads: never wait for a login.
  Tokens snapshot() const;
  std::string getAccessToken() const;
  std::string getRefreshToken() const;
  std::string getSegment() const;
  bool hasAccessTokenExpired() const;
  bool isLoggedIn() const;

 private:
  // Keeps m_loggedIn in step with m_tokens; the snapshot lock is held.
  void tokensChanged();

  lang::Mutex m_lock;
  mutable std::mutex m_snapshotLock;
  Tokens m_tokens;  // guarded by m_snapshotLock
  // Whether m_tokens holds an access token: written under m_snapshotLock with
  // m_tokens, read without it (a game asks every frame).
  std::atomic<bool> m_loggedIn{false};
};

}  // namespace vnt
