/*
 * Keeps an access token, a refresh token and a segment together with the times of issue and
 * expiry. The constructors and reset() stamp the issue time, which the expiry test later uses to
 * decide how early a token counts as expired. An empty string means no token, and an expiry of 0
 * means no known end.
 */
#include "vnt/Tokens.h"

#include <ctime>
#include <limits>
#include <vector>

#include "core/JsonAccessParser.h"
#include "util/JSON.h"

namespace vnt {

namespace {

long currentTime() { return static_cast<long>(std::time(nullptr)); }

}  // namespace

Tokens::Tokens() : m_expirationTime(0), m_issuedAt(currentTime()) {}

Tokens::Tokens(std::string const& accessToken, std::string const& refreshToken, long expirationTime,
               std::string const& segment)
    : m_accessToken(accessToken), m_refreshToken(refreshToken), m_segment(segment),
      m_expirationTime(expirationTime), m_issuedAt(currentTime()) {}

Tokens::Tokens(std::string const& refreshToken, std::string const& segment)
    : m_refreshToken(refreshToken), m_segment(segment), m_expirationTime(0), m_issuedAt(currentTime()) {}

Tokens::Tokens(util::JSON const& reply) : m_expirationTime(0), m_issuedAt(currentTime()) {
  std::vector<util::JSON> const& segments = reply.getArray("segments");
  // Segments 3 and 7 become "3, 7"; an empty array leaves the string empty.
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) m_segment += ", ";
    m_segment += std::to_string(segments[i].getInt64());
  }
  util::JSON const& auth = reply.get("userAuth");
  m_accessToken = auth.getString("accessToken");
  m_refreshToken = auth.getString("refreshToken");
  // The value read is relative, so it counts from the issue time stamped in the initialiser list.
  m_expirationTime = m_issuedAt + readExpiresIn(auth);
}

void Tokens::reset() {
  m_accessToken.clear();
  m_refreshToken.clear();
  m_segment.clear();
  m_expirationTime = 0;
  m_issuedAt = currentTime();
}

bool Tokens::hasAccessTokenExpired() const { return hasAccessTokenExpiredAt(currentTime()); }

bool Tokens::hasAccessTokenExpiredAt(long now) const {
  if (m_accessToken.empty()) return true;
  if (m_expirationTime == 0) return false;
  // The expiry may be any long the caller gave: no difference here may overflow.
  long const lifetime = m_expirationTime > m_issuedAt ? m_expirationTime - m_issuedAt : 0;
  // At most half the lifetime, so that a short-lived token is usable at first: with a lifetime of
  // 10 and EXPIRY_MARGIN above 5, the token expires 5 seconds early.
  long const margin = lifetime > 0 && lifetime / 2 < EXPIRY_MARGIN ? lifetime / 2 : EXPIRY_MARGIN;
  // The subtraction below would overflow for an expiry this low, which is long past anyway.
  if (m_expirationTime < std::numeric_limits<long>::min() + margin) return true;
  return now >= m_expirationTime - margin;
}

// The expiry test then answers true whatever the expiry says; the refresh token stays for a
// renewal.
void Tokens::resetAccessToken() { m_accessToken.clear(); }

void Tokens::invalidateRefreshToken() { m_refreshToken.clear(); }

void Tokens::setSegment(std::string const& segment) { m_segment = segment; }

}  // namespace vnt
