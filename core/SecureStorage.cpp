/*
 * Keeps string values by key in one section of the registry document, opening an accessor for each
 * call. Both setters change the document, but only setStored asks for the write and returns its
 * result.
 */
#include "vnt/storage/SecureStorage.h"

#include "util/RegistryAccessor.h"

namespace vnt {
namespace storage {

namespace {
char const* const SECTION = "cloud";
}

void SecureStorage::set(std::string const& key, std::string const& value) {
  util::RegistryAccessor accessor;
  accessor.registry()[SECTION][key] = value;
}

bool SecureStorage::setStored(std::string const& key, std::string const& value) {
  util::RegistryAccessor accessor;
  accessor.registry()[SECTION][key] = value;
  return accessor.write();
}

// Empty also when the section is missing or the value is not a string.
std::string SecureStorage::get(std::string const& key) const {
  util::RegistryAccessor accessor;
  util::JSON const& document = accessor.registry();
  if (!document.hasObject(SECTION)) return std::string();
  util::JSON const& section = document.get(SECTION);
  return section.hasString(key) ? section.getString(key) : std::string();
}

}  // namespace storage
}  // namespace vnt
