/*
 * Sends the form as an identity request and parses the reply body into a new Tokens object that
 * the caller owns. A failure in either step leaves as an exception, so no null pointer is
 * returned.
 */
#include "identity/AccessRequest.h"

#include "core/JsonAccessParser.h"
#include "vnt/Body.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Tokens.h"

namespace vnt {
namespace identity {

std::unique_ptr<Tokens> postForTokens(IdentityBase* identity, char const* method, FormData const& form) {
  IdentityRequest request(method);
  request << FormDataBody(form);
  HttpCloudClient client;
  net::HttpResponse const response = client.post(*identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  return std::unique_ptr<Tokens>(new Tokens(JsonAccessParser().parse(response.body)));
}

}  // namespace identity
}  // namespace vnt
