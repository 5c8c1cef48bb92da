#pragma once

// SDK-internal: games do not include this header.

#include <set>
#include <string>

#include "vnt/Body.h"

namespace vnt {

// The body of a score submission: the submission text encrypted with AES-128-CBC
// (zero IV, PKCS#7 padding) under the first 16 bytes of the SHA-1 of the access
// token, in URL-safe Base64, with "Content-type: application/json" and "EM: 1".
// The key and the zero IV are the service's format. The key lives only while
// getBody runs.
class ScoresBody : public Body {
 public:
  ScoresBody(std::string const& text, std::string const& token) : m_text(text), m_token(token) {}
  ~ScoresBody() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  std::string const m_text;
  std::string const m_token;
};

}  // namespace vnt
