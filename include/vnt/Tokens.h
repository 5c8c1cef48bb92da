#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace util {
class JSON;
}

namespace vnt {

// The tokens of one identity: access token, refresh token, the player's segment and
// the absolute expiry of the access token in seconds since 1970 (0: unknown). A
// plain value; unsynchronised.
class Tokens {
 public:
  // Seconds before the expiry from which an access token counts as expired; never
  // more than half the token's lifetime (expiry minus the time the value was made),
  // so a short-lived token is used before it is renewed.
  static long const EXPIRY_MARGIN = 600;

  Tokens();
  Tokens(std::string const& accessToken, std::string const& refreshToken, long expirationTime,
         std::string const& segment);
  // A stored refresh token and a segment; no access token, no expiry.
  Tokens(std::string const& refreshToken, std::string const& segment);
  // From a session login reply: "segments" (an integer array, joined with ", "),
  // "userAuth" with "accessToken", "refreshToken" and "expiresIn" (seconds from
  // now). Missing or mistyped members throw the util::JSON exceptions.
  explicit Tokens(util::JSON const& reply);

  void reset();
  // The access token is empty, or an expiry is known and now >= expiry - margin.
  bool hasAccessTokenExpired() const;
  // The same rule at the given time (seconds since 1970).
  bool hasAccessTokenExpiredAt(long now) const;

  std::string getAccessToken() const { return m_accessToken; }
  std::string getRefreshToken() const { return m_refreshToken; }
  std::string getSegment() const { return m_segment; }
  long getExpirationTime() const { return m_expirationTime; }

  void resetAccessToken();
  void invalidateRefreshToken();
  void setSegment(std::string const& segment);

 private:
  std::string m_accessToken;
  std::string m_refreshToken;
  std::string m_segment;
  long m_expirationTime;
  long m_issuedAt;  // seconds since 1970 when the value was made
};

}  // namespace vnt
