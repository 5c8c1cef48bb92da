/*
 * Turns the ads service's reply bodies into plain values, letting parse errors out to the caller
 * for an ad reply but catching them and raising a flag for a tracking reply.
 */
#include "ads/AdReplies.h"

#include <exception>

#include "util/JSON.h"

namespace vnt {
namespace ads {

std::map<std::string, std::string> readAdProperties(std::string const& body) {
  util::JSON reply;
  reply.parse(body);
  std::map<std::string, std::string> properties;
  for (auto const& member : reply.getObject()) {
    properties[member.first] = member.second.isString() ? member.second.getString() : member.second.toString(false);
  }
  return properties;
}

std::string readVoucherId(std::string const& body, bool& unreadable) {
  unreadable = false;
  // "OK" is no JSON object, so it is answered before the parser could throw and mark it
  // unreadable.
  if (body == "OK") return std::string();
  try {
    util::JSON reply;
    reply.parse(body);
    if (reply.hasObject("voucher") && reply.get("voucher").has("id")) return reply.get("voucher").getString("id");
  } catch (std::exception const&) {
    unreadable = true;
  }
  return std::string();
}

}  // namespace ads
}  // namespace vnt
