/*
 * Collects name and value pairs in the order given, duplicates allowed, and joins them into
 * URL-encoded text.
 */
#include "vnt/FormData.h"

#include "vnt/Utils.h"

namespace vnt {

void FormData::append(std::string const& name, std::string const& value) { m_pairs.emplace_back(name, value); }

void FormData::update(std::string const& name, std::string const& value) {
  bool found = false;
  // No break: with a=1, a=2, updating a to 3 changes both pairs.
  for (auto& pair : m_pairs) {
    if (pair.first == name) {
      pair.second = value;
      found = true;
    }
  }
  if (!found) append(name, value);
}

std::string FormData::to_url_encoded_string() const {
  std::string text;
  for (auto const& pair : m_pairs) text = Utils::urlEncodePairs(std::move(text), pair);
  return text;
}

}  // namespace vnt
