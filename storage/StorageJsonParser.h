#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vnt {

// Reads the storage service's reply bodies. Every failure is a vnt::Exception:
// status -2 (a reply that cannot be read) for the four readers, -1 for parse().
class StorageJsonParser {
 public:
  struct StorageValueUploadMode {
    std::string value;
    std::string uploadMode;  // "SDKv1", "SDKv2" or "" when the reply names none
  };

  struct StorageObjects {
    std::string hash;
    std::string key;
    std::string value;
  };

  // The "hash" of the single element of a write or read reply.
  static std::string toHash(std::string const& body);
  // The "encoding" of the single element; "" when missing or not a string.
  static std::string toUploadMode(std::string const& body);
  // ("hash", "value") of the single element of a read reply.
  static std::pair<std::string, std::string> toHashValuePair(std::string const& body);
  // Account id -> (value, encoding) of a query reply; every account must hold
  // exactly one state, and the first listing of an account id wins.
  static std::map<std::string, StorageValueUploadMode> toAccountValueMap(std::string const& body);
  // Every element of an array reply; a missing or non-string "value" gives "".
  std::vector<StorageObjects> parse(std::string const& body) const;
};

}  // namespace vnt
