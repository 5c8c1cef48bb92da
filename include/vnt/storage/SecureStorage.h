#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {
namespace storage {

// Small named strings kept in the encrypted registry, object "cloud". Stateless:
// any instance reaches the same values. Every call opens one registry accessor
// (and so rewrites the registry file when a value changed); safe from any thread,
// and nests inside an accessor the calling thread already holds. A value that
// cannot be written now (the file's lock is held elsewhere, a full disk) is kept
// in memory, seen by get, and written by a later registry access (see
// util::RegistryAccessor); never dropped.
class SecureStorage {
 public:
  void set(std::string const& key, std::string const& value);
  // As set, and whether the registry file holds the value afterwards (false: not
  // written yet, kept and logged as by set). For values that must be stored
  // before what depends on them goes ahead.
  bool setStored(std::string const& key, std::string const& value);
  // "" when the key is absent or its value is not a string.
  std::string get(std::string const& key) const;
};

}  // namespace storage
}  // namespace vnt
