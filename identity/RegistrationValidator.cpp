/*
 * Checks a password and an e-mail address for registration: the password by its length alone, the
 * address first locally and then by the service. A badly formed address is answered without any
 * request. A failed exchange leaves as an exception, whereas a reply that cannot be read becomes
 * EMAIL_INVALID.
 */
#include "vnt/RegistrationValidator.h"

#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

namespace {

// '@' and '.' belong to the set; where they stand is judged after the scan.
char const* const ACCEPTED_EMAIL_CHARACTERS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?^_`{|}~.@";

// Codes of the validation answer.
int const CODE_VALID = 0;
int const CODE_3 = 3;
int const CODE_4 = 4;
int const CODE_REGISTERED = 10;

}  // namespace

RegistrationValidator::PasswordStatus RegistrationValidator::validatePassword(std::string const& password) const {
  if (password.empty()) return PASSWORD_EMPTY;
  // size() counts bytes, so a character of two UTF-8 bytes counts twice towards the minimum.
  if (password.size() < MIN_PASSWORD_LENGTH) return PASSWORD_TOO_SHORT;
  return PASSWORD_VALID;
}

bool RegistrationValidator::isEmailWellFormed(std::string const& email) {
  if (email.empty() || email.size() > MAX_EMAIL_LENGTH) return false;
  // Offsets of the last '@' and the last '.' seen; -1 means none.
  long atOffset = -1;
  long dotOffset = -1;
  for (size_t i = 0; i < email.size(); ++i) {
    char const c = email[i];
    // strchr also finds the terminating zero of the list, so an embedded '\0' would pass if it
    // were not refused separately.
    if (c == '\0' || std::strchr(ACCEPTED_EMAIL_CHARACTERS, c) == nullptr) {
      LANG_LOG("", lang::log::PRIORITY_INFO, "Email Validity check: pos - Invalid email char found - %c at %zd", c,
               static_cast<ssize_t>(i));
      return false;
    }
    if (c == '@') atOffset = static_cast<long>(i);
    if (c == '.') dotOffset = static_cast<long>(i);
  }
  if (atOffset >= 1 && dotOffset > atOffset) return true;
  LANG_LOG("", lang::log::PRIORITY_INFO,
           "Email Validity: dotOffset/atOffset not found or atOffset(%d) > dotOffset-(%d) \n",
           static_cast<int>(atOffset), static_cast<int>(dotOffset));
  return false;
}

RegistrationValidator::EmailStatus RegistrationValidator::validateEmail(std::string const& email) const {
  if (!isEmailWellFormed(email)) return EMAIL_INVALID;

  FormData form;
  form.append("email", email);
  IdentityRequest request("mivo/validate/email");
  request << FormDataBody(form);
  net::HttpResponse response;
  try {
    HttpCloudClient client;
    response = client.post(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  } catch (Exception const& e) {
    LANG_LOG("", lang::log::PRIORITY_INFO, "validateEmail: HTTP Exception - %d \n", e.getStatus());
    // Rethrown so that the caller can tell a failed exchange from a refused address.
    throw;
  }

  // -1 matches no known code, so an answer that sets nothing below ends in the default case.
  int code = -1;
  try {
    util::JSON answer;
    answer.parse(response.body);
    if (!answer.isObject() || !answer.hasNumber("code")) throw std::runtime_error("no integer member \"code\"");
    // A code beyond int is none of the known ones, whatever its low 32 bits.
    long long const value = answer.getInt64("code");
    // Without this test 4294967306, cut to 32 bits, would read as 10 and report the address as
    // registered; with it, code stays -1.
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
      code = static_cast<int>(value);
  } catch (std::exception const& e) {
    LANG_LOG("", lang::log::PRIORITY_WARNING, "Exception while parsing JSON: %s - error: %s", response.body.c_str(),
             e.what());
    code = -1;
  }
  switch (code) {
    case CODE_VALID: return EMAIL_VALID;
    case CODE_3: return EMAIL_SERVER_CODE_3;
    case CODE_4: return EMAIL_SERVER_CODE_4;
    case CODE_REGISTERED: return EMAIL_REGISTERED;
    default: return EMAIL_INVALID;
  }
}

}  // namespace vnt
