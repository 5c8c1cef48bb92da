// E-mail and guest accounts of the identity service (see AccountService.h).

#include "support/cloud/AccountService.h"

#include <exception>

#include "support/cloud/SessionService.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

// ---- state

bool AccountServiceState::addEmail(std::string const& email, EmailAccount const& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // emplace leaves an existing entry untouched and reports false, so the in-use check and the
  // insert are one step under the lock. Of two registrations racing for the same address, exactly
  // one gets true.
  return m_emails.emplace(email, account).second;
}

// Copies the entry out while the lock is held, so callers never hold a reference into the map. For
// an unknown address `account` is left as it was.
bool AccountServiceState::emailAccount(std::string const& email, EmailAccount& account) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_emails.find(email);
  if (it == m_emails.end()) return false;
  account = it->second;
  return true;
}

void AccountServiceState::setVerified(std::string const& email, bool verified) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_emails.find(email);
  // An unknown address is ignored. Going through find rather than operator[] keeps this from
  // creating an entry that has no account id.
  if (it != m_emails.end()) it->second.verified = verified;
}

std::string AccountServiceState::guestAccount(std::string const& persistentGuid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_guests.find(persistentGuid);
  // The empty string means that no account is stored for this id; guestLogin turns it into a 401.
  return it == m_guests.end() ? std::string() : it->second;
}

void AccountServiceState::setGuestAccount(std::string const& persistentGuid, std::string const& accountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Assignment, not emplace: registering the same id again points it at the newer account.
  m_guests[persistentGuid] = accountId;
}

void AccountServiceState::setValidationReply(std::string const& email, std::string const& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_validation[email] = body;
}

// The bool is what tells "nothing set" from a reply whose body was deliberately set to an empty
// string.
bool AccountServiceState::validationReply(std::string const& email, std::string& body) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_validation.find(email);
  if (it == m_validation.end()) return false;
  body = it->second;
  return true;
}

AccountServiceState& accountService(TestCloud& cloud) { return cloud.extension<AccountServiceState>(); }

namespace {

bool wellFormed(std::string const& email) {
  std::string::size_type const at = email.rfind('@');
  return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
         email.find(' ') == std::string::npos;
}

// Fresh tokens of the account, with a refresh token of their own.
Reply accessReply(TestCloud& cloud, std::string const& accountId, std::string refreshToken = std::string()) {
  // Logins and the guest upgrade pass no refresh token and get one issued here. The registrations
  // pass on the token that createAccount handed them, so the client receives that one.
  if (refreshToken.empty()) refreshToken = sessionService(cloud).issueRefreshToken(accountId);
  int const lifetime = cloud.config().accessTokenLifetime;
  IssuedTokens const tokens = cloud.identity().issueAccountTokens(accountId, refreshToken, lifetime);
  AccountRecord account;
  cloud.identity().account(accountId, account);
  util::JSON reply;
  reply["accessToken"] = tokens.accessToken;
  reply["refreshToken"] = tokens.refreshToken;
  // The token is issued with the configured lifetime as it stands, but the reply never shows a
  // negative one: a lifetime of -5 is reported as 0.
  reply["expiresIn"] = lifetime > 0 ? lifetime : 0;
  if (!account.segment.empty()) reply["segment"] = account.segment;
  return jsonReply(200, reply.toString(false));
}

// Reads the stored profile, sets the one field and writes the whole text back. Starting from the
// stored text is what carries over the other fields of a guest's profile on an upgrade.
void addEmailToProfile(TestCloud& cloud, std::string const& accountId, std::string const& email) {
  AccountRecord account;
  cloud.identity().account(accountId, account);
  util::JSON profile;
  profile.parse(account.profile);
  profile["personal"]["email"] = email;
  cloud.identity().setProfile(accountId, profile.toString(false));
}

// Accepts whatever kind of principal the token belongs to. guestUpgrade does not use this, because
// it needs the caller's account id as well.
bool authorized(TestCloud& cloud, Request const& request) {
  return static_cast<bool>(cloud.identity().authorize(request.header("X-Access-Token")));
}

Reply emailLogin(TestCloud& cloud, Request const& request) {
  if (!authorized(cloud, request)) return errorReply(401, "Access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  AccountServiceState::EmailAccount account;
  // operator[] yields an empty string for an absent field, so a form without "email" is looked up
  // as "". The order of the checks decides the status: a wrong password on an unverified account
  // gives 400, not 412.
  if (!accountService(cloud).emailAccount(form["email"], account)) return errorReply(404, "Unknown account");
  if (account.password != form["password"]) return errorReply(400, "Wrong password");
  if (!account.verified) return errorReply(412, "Account not verified");
  return accessReply(cloud, account.accountId);
}

Reply emailRegister(TestCloud& cloud, Request const& request) {
  if (!authorized(cloud, request)) return errorReply(401, "Access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  // Tests presence only, and the first absent name in this order is the one reported. It has to
  // use find, since form[field] would insert the missing field.
  for (char const* field : {"email", "password", "birthday", "locale"})
    if (form.find(field) == form.end()) return errorReply(400, std::string("Missing field ") + field);
  std::string const email = form["email"];
  if (!wellFormed(email)) return errorReply(400, "Malformed address");
  AccountServiceState::EmailAccount probe;
  // Answers the usual duplicate before an account is created for it. The lock is released between
  // this look-up and the insert, so the result of addEmail below is what finally decides who gets
  // the address.
  if (accountService(cloud).emailAccount(email, probe)) return errorReply(412, "Address in use");
  std::string refreshToken;
  AccountServiceState::EmailAccount account;
  account.accountId = cloud.identity().createAccount(refreshToken).accountId;
  account.password = form["password"];
  if (!accountService(cloud).addEmail(email, account)) return errorReply(412, "Address in use");
  addEmailToProfile(cloud, account.accountId, email);
  return accessReply(cloud, account.accountId, refreshToken);
}

Reply guestLogin(TestCloud& cloud, Request const& request) {
  if (!authorized(cloud, request)) return errorReply(401, "Access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  std::string const accountId = accountService(cloud).guestAccount(form["persistentGuid"]);
  // An absent "persistentGuid" ends here too: it is looked up as "", and guestRegister refuses to
  // store an empty id.
  if (accountId.empty()) return errorReply(401, "Unknown guest");
  return accessReply(cloud, accountId);
}

Reply guestRegister(TestCloud& cloud, Request const& request) {
  if (!authorized(cloud, request)) return errorReply(401, "Access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  std::string const guid = form["persistentGuid"];
  if (guid.empty()) return errorReply(400, "Missing field persistentGuid");
  std::string refreshToken;
  std::string const accountId = cloud.identity().createAccount(refreshToken).accountId;
  accountService(cloud).setGuestAccount(guid, accountId);
  return accessReply(cloud, accountId, refreshToken);
}

Reply guestUpgrade(TestCloud& cloud, Request const& request) {
  Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
  // A device token is not enough here, since the address is attached to the account that caller.id
  // names.
  if (caller.kind != Principal::ACCOUNT) return errorReply(401, "Account access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  for (char const* field : {"persistentGuid", "email", "password", "birthday"})
    if (form.find(field) == form.end()) return errorReply(400, std::string("Missing field ") + field);
  std::string const email = form["email"];
  if (!wellFormed(email)) return errorReply(400, "Malformed address");
  AccountServiceState::EmailAccount account;
  // No account is created: the address is mapped to the caller's existing id, so a later e-mail
  // login returns tokens for the same account the guest used.
  account.accountId = caller.id;
  account.password = form["password"];
  // This insert is the only in-use check needed, as nothing has been created or changed yet. The
  // profile is touched only after it succeeds, so a refused upgrade leaves the guest account as it
  // was.
  if (!accountService(cloud).addEmail(email, account)) return errorReply(412, "Address in use");
  addEmailToProfile(cloud, caller.id, email);
  return accessReply(cloud, caller.id);
}

Reply validateEmail(TestCloud& cloud, Request const& request) {
  if (!authorized(cloud, request)) return errorReply(401, "Access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  std::string body;
  // A reply set for the address takes precedence over the account table, whether or not the
  // address is in use.
  if (accountService(cloud).validationReply(form["email"], body)) return jsonReply(200, body);
  AccountServiceState::EmailAccount account;
  bool const inUse = accountService(cloud).emailAccount(form["email"], account);
  return jsonReply(200, inUse ? "{\"code\":10}" : "{\"code\":0}");
}

Reply resetPassword(TestCloud& cloud, Request const& request) {
  if (!authorized(cloud, request)) return errorReply(401, "Access token required");
  std::map<std::string, std::string> form = decodeForm(request.body);
  AccountServiceState::EmailAccount account;
  // The account is fetched only to learn whether the address is known; the stored password stays
  // the same.
  if (!accountService(cloud).emailAccount(form["email"], account)) return errorReply(404, "Unknown account");
  return jsonReply(200, "{}");
}

}  // namespace

// Writes to the state directly, without the route's field and address checks. The address must be
// new, because addEmail keeps an existing entry. The account counts as verified through
// EmailAccount's default; setVerified(email, false) afterwards makes its login answer 412.
std::string createEmailAccount(TestCloud& cloud, std::string const& email, std::string const& password) {
  std::string refreshToken;
  AccountServiceState::EmailAccount account;
  account.accountId = cloud.identity().createAccount(refreshToken).accountId;
  account.password = password;
  accountService(cloud).addEmail(email, account);
  addEmailToProfile(cloud, account.accountId, email);
  return account.accountId;
}

void installAccountService(TestCloud& cloud) {
  // The handlers keep a reference to `cloud` and run after this function has returned, so the
  // cloud has to outlive its routes.
  cloud.route("POST", "/identity/3.0/mivo/login", [&cloud](Request const& r) { return emailLogin(cloud, r); });
  cloud.route("POST", "/identity/2.0/mivo/register", [&cloud](Request const& r) { return emailRegister(cloud, r); });
  cloud.route("POST", "/identity/2.0/guest/login", [&cloud](Request const& r) { return guestLogin(cloud, r); });
  cloud.route("POST", "/identity/2.0/guest/register", [&cloud](Request const& r) { return guestRegister(cloud, r); });
  cloud.route("POST", "/identity/3.0/guest/upgrade", [&cloud](Request const& r) { return guestUpgrade(cloud, r); });
  cloud.route("POST", "/identity/2.0/mivo/validate/email",
              [&cloud](Request const& r) { return validateEmail(cloud, r); });
  cloud.route("POST", "/identity/2.0/mivo/reset/password",
              [&cloud](Request const& r) { return resetPassword(cloud, r); });
}

}  // namespace testcloud
