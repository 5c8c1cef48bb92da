#pragma once

#include <string>

namespace vnt {

// The local file name of an avatar image: the URL's text after its last "/" when
// that is a plain name (only A-Z, a-z, 0-9, '.', '_' and '-', not empty, not "."
// or ".."); otherwise the upper-case SHA-1 hex of the URL, plus "." and the URL's
// extension when it has a short (at most 4 characters) alphanumeric one. Never
// names a path outside the avatar folder.
std::string avatarFileName(std::string const& url);

}  // namespace vnt
