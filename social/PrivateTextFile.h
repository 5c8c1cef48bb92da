#pragma once

#include <string>

namespace vnt {
namespace social {

// The bytes of a small text file that only the current user can have written: a
// regular file (a symbolic link is not followed) owned by the effective user and
// writable by nobody else. Every line feed is dropped; other bytes stay in order.
// An empty file gives "". Throws io::IOException when the file cannot be opened
// or read, or does not pass those checks; the message names the path only.
std::string readPrivateTextFile(std::string const& path);

}  // namespace social
}  // namespace vnt
