// The reader of ad replies: a body either gives a property map or fails with a
// std::exception (the requester then reports FAILED); nothing else escapes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "ads/AdReplies.h"
#include "util/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const body(reinterpret_cast<char const*>(data), size);
  std::map<std::string, std::string> properties;
  try {
    properties = vnt::ads::readAdProperties(body);
  } catch (std::exception const&) {
    return 0;
  }
  // Every property is a member of the reply object, a string member as its text.
  util::JSON reply;
  reply.parse(body);
  if (properties.size() != reply.getObject().size()) std::abort();
  for (auto const& property : properties) {
    if (!reply.has(property.first)) std::abort();
    util::JSON const& member = reply.get(property.first);
    if (member.isString() && member.getString() != property.second) std::abort();
  }
  return 0;
}
