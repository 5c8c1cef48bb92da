#include "core/JsonAccessParser.h"

#include <ctime>

#include "util/JSON.h"
#include "vnt/Exception.h"

namespace vnt {

Tokens JsonAccessParser::parse(std::string const& text) const {
  Tokens tokens;
  try {
    util::JSON reply;
    reply.parse(text);
    std::string const accessToken = reply.getString("accessToken");
    std::string const refreshToken = reply.getString("refreshToken");
    std::string const segment = reply.hasString("segment") ? reply.getString("segment") : std::string();
    int const expiresIn = reply.getInt("expiresIn");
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
