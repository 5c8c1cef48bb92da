#pragma once

#include <string>

// Masking of credentials in the HTTP trace. A credential is a header, form field,
// query parameter or JSON member whose name holds "token", "password", "secret",
// "signature" or "salt" (any case), or a header named "Authorization"; its value is
// replaced by kTraceMask wherever the trace would show it.
namespace vnt {
namespace trace {

extern char const* const kTraceMask;

bool isCredentialName(std::string const& name);
// "Name: value" with a credential's value masked.
std::string maskHeaderLine(std::string const& line);
// The query of a URL with credential parameters masked.
std::string maskUrl(std::string const& url);
// A JSON text (first non-blank character '{' or '[') with the values of credential
// members masked, or form-encoded text with credential fields masked. Anything
// else passes unchanged.
std::string maskBody(std::string const& body);

}  // namespace trace
}  // namespace vnt
