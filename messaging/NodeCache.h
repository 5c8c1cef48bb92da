#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {

// The per-account file of messaging node keys: the local store
// "cirrant_messaging_<account>" holding {"nodes": {"<type><id>": "<node key>"}}
// (other top-level members are kept). Every read and read-modify-write holds a
// process-wide lock of its file, so objects of one account lose no entry. Any
// thread.
namespace nodecache {

// "cirrant_messaging_" and the account id when it is made of [A-Za-z0-9._-] and
// is not "." or ".."; otherwise the id's upper-case SHA-1 hex.
std::string fileName(std::string const& accountId);

// A node key the service may name: 1 to 256 printable ASCII characters.
bool isValidNodeKey(std::string const& key);

// The key recorded for `member`, or "" when none (no file, a file that does not
// read, no usable entry).
std::string load(std::string const& fileName, std::string const& member);

// Records the key for `member`; a file that cannot be read or holds something
// else than a JSON object is left as it is.
void save(std::string const& fileName, std::string const& member, std::string const& nodeKey);

}  // namespace nodecache
}  // namespace vnt
