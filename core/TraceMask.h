#pragma once

#include <string>

// Masking of credentials and personal data in the HTTP trace. Masked is a header,
// form field, query parameter or JSON member whose name holds "token", "password",
// "secret", "signature", "salt", "email", "phone", "birth", "firstname" or
// "lastname" (any case), one named "code" (any case), or a header named
// "Authorization" or "Proxy-Authorization"; its value is replaced by kTraceMask
// wherever the trace would show it.
namespace vnt {
namespace trace {

extern char const* const kTraceMask;

bool isCredentialName(std::string const& name);
// "Name: value" with a credential's value masked.
std::string maskHeaderLine(std::string const& line);
// The query of a URL with credential parameters masked.
std::string maskUrl(std::string const& url);
// A JSON text (first non-blank character '{' or '[') with the values of credential
// members masked, or form-encoded text with credential fields masked; a body
// holding control characters (binary data) shows only its size. Anything else
// passes unchanged.
std::string maskBody(std::string const& body);

// The player's own content (chat) as the trace shows it: only its size.
std::string personal(std::string const& body);

// Bodies shown in trace records and failure messages keep at most this many bytes.
extern size_t const kShownBodyBytes;
// The text itself when it has at most `limit` bytes, else its first `limit` bytes
// marked as cut: "... [cut: N bytes in all]".
std::string cut(std::string const& text, size_t limit = kShownBodyBytes);

}  // namespace trace
}  // namespace vnt
