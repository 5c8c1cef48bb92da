#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"

namespace vnt {

class Tokens;

// The common base of every identity: holds the tokens of Tokens.h and knows how
// to log in again when the access token has run out.
//
// Any thread may call every operation. One recursive token mutex per identity is
// held across each login exchange, so a login runs at most once at a time; a
// caller that finds a login running waits for it and reuses its tokens. Reads of
// the tokens take a snapshot under a short lock of their own and never wait for a
// login. Lock order: an account identity's token mutex before its device
// identity's.
class IdentityBase : public lang::Object {
 public:
  enum AccessTokenRetrievalMode {
    // The identity's own token is required.
    TOKEN_MODE_ACCOUNT = 0,
    // An account identity may answer with its device identity's token when no
    // account login is possible without the user.
    TOKEN_MODE_DEVICE_FALLBACK = 1
  };

  class Impl;

  IdentityBase();
  ~IdentityBase() override;
  IdentityBase(IdentityBase const&) = delete;
  IdentityBase& operator=(IdentityBase const&) = delete;

  // A fresh login that replaces the tokens; throws on failure. Implementations
  // hold the token mutex for the whole exchange.
  virtual void login() = 0;
  // Forgets every token.
  virtual void logout();
  // An access token is held (it may have expired).
  virtual bool isLoggedIn() const;
  // A valid access token, logging in on the calling thread when the held one has
  // expired (or waiting for another thread's login); passes on the login's
  // exception.
  virtual std::string getAccessToken(AccessTokenRetrievalMode mode);
  // The refresh token, logging in first when the access token has expired.
  virtual std::string getRefreshToken();
  virtual std::string getSegment() const;
  // The tokens as held, without a login.
  virtual std::string getAccessTokenValue() const;
  virtual std::string getRefreshTokenValue() const;
  virtual void resetAccessToken();
  virtual std::string getServerUrl() const = 0;
  virtual std::string getDistributionChannel() const = 0;
  virtual std::string getClientId() const = 0;
  // Stores new tokens; a set without a segment keeps the segment held.
  virtual void updateTokens(Tokens const& tokens);
  virtual void invalidateRefreshToken();

 protected:
  // For an identity that overrides every operation above to pass it on to
  // another (ForwardingIdentity): it holds no token state of its own, and
  // getImpl() must not be called.
  struct NoTokenState {};
  explicit IdentityBase(NoTokenState);

  // The token state and its mutex, for the identity levels built on this class.
  Impl& getImpl() const { return *m_impl; }

 private:
  Impl* m_impl;  // null for an identity of no token state
};

}  // namespace vnt
