#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <utility>
#include <vector>

namespace util {
class JSON;
}

namespace vnt {

// Ordered form fields; repeated names are allowed and kept in place.
class FormData {
 public:
  FormData() = default;

  // Adds the pair at the end, even when the name is present.
  void append(std::string const& name, std::string const& value);
  // Gives every pair with that name the new value in place; appends when none has it.
  void update(std::string const& name, std::string const& value);
  bool empty() const { return m_pairs.empty(); }

  // name=value pairs percent-encoded and joined with "&", in list order.
  std::string to_url_encoded_string() const;
  // An object of string members (a repeated name keeps its last value); an empty
  // form gives the null value.
  util::JSON toJSON() const;

  std::vector<std::pair<std::string, std::string>> const& pairs() const { return m_pairs; }

 private:
  std::vector<std::pair<std::string, std::string>> m_pairs;
};

}  // namespace vnt
