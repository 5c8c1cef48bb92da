#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

namespace vnt {
namespace ads {

// The property map of an ad reply: every member of the reply's JSON object, a
// string member as its text, any other as its compact JSON text (30 gives "30").
// Throws util::JSON errors for a body that is not a JSON object (an empty one
// included).
std::map<std::string, std::string> readAdProperties(std::string const& body);

// The voucher id of a tracking reply: the string "id" of the reply object's
// "voucher" object; empty for "OK", an empty body, or a reply without one.
// `unreadable` becomes true when a body other than "OK" does not parse or its
// voucher's "id" is not a string. Never throws.
std::string readVoucherId(std::string const& body, bool& unreadable);

}  // namespace ads
}  // namespace vnt
