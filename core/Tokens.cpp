#include "vnt/Tokens.h"

#include <ctime>
#include <vector>

#include "util/JSON.h"

namespace vnt {

Tokens::Tokens() : m_expirationTime(0) {}

Tokens::Tokens(std::string const& accessToken, std::string const& refreshToken, long expirationTime,
               std::string const& segment)
    : m_accessToken(accessToken), m_refreshToken(refreshToken), m_segment(segment),
      m_expirationTime(expirationTime) {}

Tokens::Tokens(std::string const& refreshToken, std::string const& segment)
    : m_refreshToken(refreshToken), m_segment(segment), m_expirationTime(0) {}

Tokens::Tokens(util::JSON const& reply) : m_expirationTime(0) {
  std::vector<util::JSON> const& segments = reply.getArray("segments");
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) m_segment += ", ";
    m_segment += std::to_string(segments[i].getInt64());
  }
  util::JSON const& auth = reply.get("userAuth");
  m_accessToken = auth.getString("accessToken");
  m_refreshToken = auth.getString("refreshToken");
  m_expirationTime = static_cast<long>(std::time(nullptr)) + auth.getInt("expiresIn");
}

void Tokens::reset() {
  m_accessToken.clear();
  m_refreshToken.clear();
  m_segment.clear();
  m_expirationTime = 0;
}

bool Tokens::hasAccessTokenExpired() const { return hasAccessTokenExpiredAt(static_cast<long>(std::time(nullptr))); }

bool Tokens::hasAccessTokenExpiredAt(long now) const {
  if (m_accessToken.empty()) return true;
  return m_expirationTime != 0 && now >= m_expirationTime - EXPIRY_MARGIN;
}

void Tokens::resetAccessToken() { m_accessToken.clear(); }

void Tokens::invalidateRefreshToken() { m_refreshToken.clear(); }

void Tokens::setSegment(std::string const& segment) { m_segment = segment; }

}  // namespace vnt
