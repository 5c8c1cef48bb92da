#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/IdentityBase.h"

namespace vnt {

// An identity that passes every operation on to `inner`, which outlives it, and
// holds no tokens of its own: the base of an identity that changes one operation
// of another for the exchanges it is handed to.
class ForwardingIdentity : public IdentityBase {
 public:
  explicit ForwardingIdentity(IdentityBase& inner) : IdentityBase(NoTokenState()), m_inner(inner) {}

  void login() override { m_inner.login(); }
  void logout() override { m_inner.logout(); }
  bool isLoggedIn() const override { return m_inner.isLoggedIn(); }
  std::string getAccessToken(AccessTokenRetrievalMode mode) override { return m_inner.getAccessToken(mode); }
  std::string getRefreshToken() override { return m_inner.getRefreshToken(); }
  std::string getSegment() const override { return m_inner.getSegment(); }
  std::string getAccessTokenValue() const override { return m_inner.getAccessTokenValue(); }
  std::string getRefreshTokenValue() const override { return m_inner.getRefreshTokenValue(); }
  void resetAccessToken() override { m_inner.resetAccessToken(); }
  std::string getServerUrl() const override { return m_inner.getServerUrl(); }
  std::string getDistributionChannel() const override { return m_inner.getDistributionChannel(); }
  std::string getClientId() const override { return m_inner.getClientId(); }
  void updateTokens(Tokens const& tokens) override { m_inner.updateTokens(tokens); }
  void invalidateRefreshToken() override { m_inner.invalidateRefreshToken(); }

 protected:
  IdentityBase& inner() const { return m_inner; }

 private:
  IdentityBase& m_inner;
};

}  // namespace vnt
