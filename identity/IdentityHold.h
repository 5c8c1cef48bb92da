#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "vnt/IdentityBase.h"

namespace vnt {

class ServiceWorkers;

// Starts `task` on the kit with the game's identity held for the task's run, so
// that the identity outlives the exchange even when the game lets it go first
// (identities of other kinds are not held). False, and nothing runs, when the
// identity is being released or the kit is stopping; throws as the kit's start.
bool startWithIdentity(ServiceWorkers& workers, IdentityBase* identity, std::function<void()> const& task);

// The same with every identity of the list held (null entries are skipped): a
// task that sends under one account and reads another's token.
bool startWithIdentities(ServiceWorkers& workers, std::initializer_list<IdentityBase*> identities,
                         std::function<void()> const& task);

// Keeps the game's identity (identities of other kinds are not held) from being
// freed until the returned handle goes: for work queued before it runs. Null when
// the identity is being released.
std::shared_ptr<void> holdIdentity(IdentityBase* identity);

// The account signed in on `identity` as its logins leave the profile; empty for
// an identity that is no account's. Any thread.
std::string signedInAccount(IdentityBase const& identity);

// The game's identity for the exchanges of one account's operation: every token it
// hands out, the repeat after a 401 included, is that account's. A login replaces
// the profile before the tokens, so a token taken while the profile still names the
// account is the account's; one taken after a switch is refused before anything is
// sent, with vnt::Exception(`refusal`, -1), which reads as a failed exchange. With
// no account (an operation of no account's) it hands out the tokens as they come.
class AccountBoundIdentity : public IdentityBase {
 public:
  AccountBoundIdentity(IdentityBase& inner, std::string const& account, char const* refusal)
      : m_inner(inner), m_account(account), m_refusal(refusal) {}

  void login() override { m_inner.login(); }
  void logout() override { m_inner.logout(); }
  bool isLoggedIn() const override { return m_inner.isLoggedIn(); }
  std::string getAccessToken(AccessTokenRetrievalMode mode) override;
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

 private:
  IdentityBase& m_inner;
  std::string const m_account;
  char const* const m_refusal;
};

}  // namespace vnt
