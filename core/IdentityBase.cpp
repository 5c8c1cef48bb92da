/*
 * Keeps an identity's tokens and decides when a login is due. IdentityBase forwards to Impl, where
 * writers take the token mutex and then the snapshot lock, while readers take only the latter and
 * so are not held up by a login. An expired access token makes one thread log in while others wait
 * for the mutex and reuse its result.
 */
#include "vnt/IdentityBase.h"

#include "core/IdentityBaseImpl.h"

#include "io/AppDataFileLock.h"
#include "io/IOException.h"
#include "vnt/Exception.h"

namespace vnt {

std::unique_ptr<io::AppDataFileLock> lockFirstAccountStep() {
  try {
    return std::unique_ptr<io::AppDataFileLock>(new io::AppDataFileLock("identity-first-account"));
  } catch (io::IOException const& e) {
    // Going on would make a second account beside the one being made.
    throw Exception(std::string("Login failed: the installation's account is being created elsewhere: ") + e.what(),
                    -1);
  }
}

// ---- IdentityBase::Impl

void IdentityBase::Impl::updateTokens(Tokens const& tokens) {
  lang::Mutex::Lock guard(m_lock);
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  // Read before the assignment overwrites it: without the carry-over, tokens that come without a
  // segment would leave the Velko-Sgs header empty.
  std::string const previousSegment = m_tokens.getSegment();
  m_tokens = tokens;
  if (!previousSegment.empty() && tokens.getSegment().empty()) m_tokens.setSegment(previousSegment);
  tokensChanged();
}

void IdentityBase::Impl::resetAccessToken() {
  lang::Mutex::Lock guard(m_lock);
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  m_tokens.resetAccessToken();
  tokensChanged();
}

void IdentityBase::Impl::invalidateRefreshToken() {
  lang::Mutex::Lock guard(m_lock);
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  m_tokens.invalidateRefreshToken();
  tokensChanged();
}

void IdentityBase::Impl::logout() {
  lang::Mutex::Lock guard(m_lock);
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  m_tokens.reset();
  tokensChanged();
}

void IdentityBase::Impl::tokensChanged() {
  // Reads m_tokens directly because the caller holds m_snapshotLock, which is not recursive:
  // Impl::getAccessToken() would deadlock here. Only emptiness counts, so an expired token still
  // reads as logged in.
  m_loggedIn.store(!m_tokens.getAccessToken().empty(), std::memory_order_release);
}

Tokens IdentityBase::Impl::snapshot() const {
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  return m_tokens;
}

std::string IdentityBase::Impl::getAccessToken() const {
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  return m_tokens.getAccessToken();
}

std::string IdentityBase::Impl::getRefreshToken() const {
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  return m_tokens.getRefreshToken();
}

std::string IdentityBase::Impl::getSegment() const {
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  return m_tokens.getSegment();
}

bool IdentityBase::Impl::hasAccessTokenExpired() const {
  std::lock_guard<std::mutex> snapshotGuard(m_snapshotLock);
  return m_tokens.hasAccessTokenExpired();
}

bool IdentityBase::Impl::isLoggedIn() const { return m_loggedIn.load(std::memory_order_acquire); }

// ---- IdentityBase

IdentityBase::IdentityBase() : m_impl(new Impl()) {}

// Without an Impl, the methods here that forward to m_impl must not be reached; a class built this
// way needs its own versions.
IdentityBase::IdentityBase(NoTokenState) : m_impl(nullptr) {}

IdentityBase::~IdentityBase() { delete m_impl; }

void IdentityBase::logout() { m_impl->logout(); }

bool IdentityBase::isLoggedIn() const { return m_impl->isLoggedIn(); }

std::string IdentityBase::getAccessToken(AccessTokenRetrievalMode) {
  Tokens const held = m_impl->snapshot();
  if (!held.hasAccessTokenExpired()) return held.getAccessToken();

  lang::Mutex& lock = m_impl->getLock();
  if (lock.tryLock()) {
    lang::Mutex::Lock guard(lock);
    // tryLock brings the recursive count to 1, the guard to 2, and this unlock back to 1, so the
    // guard releases the mutex even when login() throws.
    lock.unlock();  // the guard alone holds it now
    // A login that ended between the check above and the tryLock has already
    // stored fresh tokens: use them rather than logging in a second time.
    Tokens const current = m_impl->snapshot();
    if (!current.hasAccessTokenExpired()) return current.getAccessToken();
    // Dropped first, so that a login that throws leaves no expired token behind and isLoggedIn()
    // turns false.
    m_impl->resetAccessToken();
    login();
    return m_impl->getAccessToken();
  }

  // Another thread is logging in: wait for it and reuse its tokens. The nested
  // call logs in itself (the mutex is recursive) only if that login failed.
  lang::Mutex::Lock guard(lock);
  // Goes one level deep at most: this thread owns the mutex, so the nested tryLock succeeds.
  return getAccessToken(TOKEN_MODE_ACCOUNT);
}

std::string IdentityBase::getRefreshToken() {
  if (m_impl->hasAccessTokenExpired()) login();
  return m_impl->getRefreshToken();
}

std::string IdentityBase::getSegment() const { return m_impl->getSegment(); }

std::string IdentityBase::getAccessTokenValue() const { return m_impl->getAccessToken(); }

// Neither checks expiry nor logs in, so login code can read the held token without re-entering
// login() through getRefreshToken().
std::string IdentityBase::getRefreshTokenValue() const { return m_impl->getRefreshToken(); }

void IdentityBase::resetAccessToken() { m_impl->resetAccessToken(); }

void IdentityBase::updateTokens(Tokens const& tokens) { m_impl->updateTokens(tokens); }

void IdentityBase::invalidateRefreshToken() { m_impl->invalidateRefreshToken(); }

}  // namespace vnt
