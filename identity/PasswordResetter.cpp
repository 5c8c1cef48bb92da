/*
 * Posts an e-mail address and a locale as a password reset request and condenses the outcome to 0
 * or 1.
 */
#include "vnt/PasswordResetter.h"

#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

int PasswordResetter::ResetPassword(std::string const& email, std::string const& locale) const {
  FormData form;
  form.append("email", email);
  form.append("locale", locale);
  IdentityRequest request("mivo/reset/password");
  request << FormDataBody(form);
  try {
    HttpCloudClient client;
    client.post(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  } catch (Exception const& e) {
    // 404 is the one status reported as a result; a 401 or 500, say, reaches the caller as the
    // original exception.
    if (e.getStatus() == 404) return 1;
    throw;
  }
  return 0;
}

}  // namespace vnt
