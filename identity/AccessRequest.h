#pragma once

// SDK-internal: games do not include this header.

#include <memory>

namespace vnt {

class FormData;
class IdentityBase;
class Tokens;

namespace identity {

// POSTs `form` to the identity method under `identity` (account token mode) and
// reads the access reply. The body may hold a password: only the method and URL
// are logged. Throws vnt::Exception (HTTP status, or -1) or the parser's failure.
std::unique_ptr<Tokens> postForTokens(IdentityBase* identity, char const* method, FormData const& form);

}  // namespace identity
}  // namespace vnt
