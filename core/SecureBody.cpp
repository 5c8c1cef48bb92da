/*
 * Wraps another body with headers that identify and sign the request, while the content passes
 * through unchanged. Each getHeaders call draws a new id and time.
 */
#include <ctime>

#include "lang/String.h"
#include "pf/UUID.h"
#include "util/SHA1.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"

namespace vnt {

SecureBody::~SecureBody() = default;

std::set<std::string> SecureBody::getHeaders() const {
  std::set<std::string> lines = m_inner.getHeaders();
  std::string const id = pf::UUID().generateUUID();
  // Kept as text because the digest must cover exactly the characters sent in the header.
  std::string const timestamp = lang::string::to_string(static_cast<long long>(std::time(nullptr)));
  // The server repeats this digest with its own copy of the secret.
  std::string const proof = util::SHA1::hash(id + "&" + timestamp + "&" + VNT_REQUEST_SIGNING_SECRET);
  lines.insert("X-Request-Id: " + id);
  lines.insert("X-Request-Timestamp: " + timestamp);
  lines.insert("X-Request-Hash: " + proof);
  return lines;
}

std::string SecureBody::getBody() const { return m_inner.getBody(); }

}  // namespace vnt
