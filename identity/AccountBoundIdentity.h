#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "core/ForwardingIdentity.h"

namespace vnt {

// The game's identity for the exchanges of one account's operation: every token it
// hands out, the repeat after a 401 included, is that account's. A login replaces
// the profile before the tokens, so a token taken while the profile still names the
// account is the account's; one taken after a switch is refused before anything is
// sent, with vnt::Exception(`refusal`, -1), which reads as a failed exchange. With
// no account (an operation of no account's) it hands out the tokens as they come.
class AccountBoundIdentity : public ForwardingIdentity {
 public:
  AccountBoundIdentity(IdentityBase& inner, std::string const& account, char const* refusal)
      : ForwardingIdentity(inner), m_account(account), m_refusal(refusal) {}

  std::string getAccessToken(AccessTokenRetrievalMode mode) override;

 private:
  std::string const m_account;
  char const* const m_refusal;
};

}  // namespace vnt
