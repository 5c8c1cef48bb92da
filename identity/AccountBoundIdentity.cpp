/*
 * Fetches the token before comparing accounts, because a comparison made first would miss a switch
 * during the fetch.
 */
#include "identity/AccountBoundIdentity.h"

#include "identity/IdentityHold.h"
#include "vnt/Exception.h"

namespace vnt {

std::string AccountBoundIdentity::getAccessToken(AccessTokenRetrievalMode mode) {
  std::string token = inner().getAccessToken(mode);
  if (!m_account.empty() && signedInAccount(inner()) != m_account) throw Exception(m_refusal, -1);
  return token;
}

}  // namespace vnt
