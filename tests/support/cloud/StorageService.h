#pragma once

// The cloud storage service of the test cloud, "/storage/1.0/", per account:
//   POST state          form key, value, encoding, hash, force: stores the value
//                       under a new hash, [{"hash": h}]; 409 when "force" is
//                       "false" and the sent hash is not the current one (an
//                       absent key's hash is ""); 400 for a missing key, an
//                       unknown encoding or an "SDKv2" value liblzma cannot decode
//   GET  state?key=K    [{"hash", "value", "encoding"}]; 404 when absent
//   POST states/query   {"accountIds": [...], "keys": [K]}: {"result": [{"accountId",
//                       "states": [{"value", "encoding"}]}]} for the accounts
//                       holding K
// Every call needs an account's access token. "SDKv2" values are decoded (URL-safe
// Base64, then the .lzma format through liblzma) and kept in plain as well.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct StoredValue {
  std::string value;     // as sent
  std::string encoding;  // as sent
  std::string hash;
  std::string plain;     // decoded
};

class StorageServiceState {
 public:
  bool find(std::string const& account, std::string const& key, StoredValue& out) const;
  // Stores under a new hash (also the service's own write); returns the hash.
  std::string put(std::string const& account, std::string const& key, StoredValue value);
  // Deletes a key on the service, as another device would; false when absent.
  bool remove(std::string const& account, std::string const& key);

 private:
  mutable std::mutex m_mutex;
  unsigned m_counter = 0;                                           // guarded by m_mutex
  std::map<std::string, std::map<std::string, StoredValue>> m_states;  // guarded by m_mutex
};

StorageServiceState& storageService(TestCloud& cloud);

// An "SDKv2" value decoded independently of the SDK's LZMA code; false when it
// is not one.
bool decodeStorageValue(std::string const& text, std::string& plain);

}  // namespace testcloud
