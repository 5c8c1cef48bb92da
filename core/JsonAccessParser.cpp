/*
 * Turns the text of an access reply into Tokens, changing the relative lifetime into an absolute
 * time on the local clock. A JSONException from parsing or from reading a member is replaced by
 * one vnt::Exception, and the tokens are tested for emptiness only after that.
 */
#include "core/JsonAccessParser.h"

#include <ctime>
#include <limits>

#include "util/JSON.h"
#include "vnt/Exception.h"

namespace vnt {

int readExpiresIn(util::JSON const& object) {
  util::JSON const& value = object.get("expiresIn");
  // Compared as a double: a real beyond 64 bits has no integer reading.
  double const seconds = value.getDouble();
  // The limits are tested before getInt: 3000000000 gives 2147483647.
  if (seconds >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (seconds <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return value.getInt();
}

Tokens JsonAccessParser::parse(std::string const& text) const {
  Tokens tokens;
  try {
    util::JSON reply;
    reply.parse(text);
    std::string const accessToken = reply.getString("accessToken");
    std::string const refreshToken = reply.getString("refreshToken");
    std::string const segment = reply.hasString("segment") ? reply.getString("segment") : std::string();
    int const expiresIn = readExpiresIn(reply);
    // With 3600 at clock time 1000000 this is 1003600; 0 or -5 gives 0.
    long const expirationTime = expiresIn <= 0 ? 0 : static_cast<long>(std::time(nullptr)) + expiresIn;
    tokens = Tokens(accessToken, refreshToken, expirationTime, segment);
  } catch (util::JSON::JSONException const&) {
    throw Exception("JSON parse error when parsing access response");
  }
  if (tokens.getAccessToken().empty() || tokens.getRefreshToken().empty())
    throw Exception("Server responded with empty access token");
  return tokens;
}

}  // namespace vnt
