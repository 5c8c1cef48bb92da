#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// The game's key-value data on the cloud storage service, in the space of the
// signed-in account. Every write carries the version token ("hash") the service
// last gave this device for the key; a write the service rejects as conflicting
// is settled by hearing both values (first set form) or through a resolver that
// names the value to force (second form). Tokens are kept per account in an
// encrypted local file.
//
// Threads: call from the host's thread. Each call returns at once; its network
// work runs on a worker of the service (released policy of the worker kit) and
// every callback runs later on the host's thread inside
// vnt::Application::update. Empty callbacks are skipped; callbacks get the key as
// the game gave it. Calls on one key take turns in call order. Destroying the
// service returns at once and drops every callback not yet run and every call
// still waiting for its turn; running workers cut their exchange short and end
// on their own, keeping what they use (the identity included) alive.
class Storage {
 public:
  enum Scope { SCOPE_RAW = 0, SCOPE_CLIENT = 1, SCOPE_DISTRIBUTION_CHANNEL = 2 };

  // PLAIN sends the value as it is ("SDKv1"); any other value sends it
  // LZMA-compressed and Base64-coded ("SDKv2").
  enum UploadMode { UPLOAD_MODE_PLAIN = 1, UPLOAD_MODE_COMPRESSED = 2 };

  enum ErrorCode {
    ERROR_BAD_REQUEST = 1,  // HTTP 400, or an empty key, value or account list
    ERROR_NOT_FOUND = 2,    // HTTP 404
    ERROR_CONFLICT = 3,     // HTTP 409
    ERROR_OTHER = 4,        // any other status, an unreadable reply or value
    ERROR_NETWORK = 5       // no HTTP status: the transfer failed
  };

  typedef std::function<void(std::string const& key)> SetSuccess;
  // (key, code, value of this write, service's current value: only for ERROR_CONFLICT)
  typedef std::function<void(std::string const& key, ErrorCode code, std::string const& value,
                             std::string const& serverValue)>
      SetFailure;
  typedef std::function<void(std::string const& key, ErrorCode code)> Failure;
  // (key, value of this write, service's current value: "" when the key was
  // deleted there) -> the value to store.
  typedef std::function<std::string(std::string const& key, std::string const& localValue,
                                    std::string const& serverValue)>
      ConflictResolver;
  typedef std::function<void(std::string const& key, std::string const& value)> GetSuccess;
  // (key, account id -> value)
  typedef std::function<void(std::string const& key, std::map<std::string, std::string> const& values)>
      QuerySuccess;

  class Impl;

  // Throws vnt::Exception for a null identity or one without an account identity.
  // A scope other than the three named has no key prefix but escapes keys.
  Storage(Identity* identity, Scope scope);
  ~Storage();
  Storage(Storage const&) = delete;
  Storage& operator=(Storage const&) = delete;

  // Writes; a conflict reaches onError with the service's current value.
  void set(std::string const& key, std::string const& value, SetSuccess const& onSuccess, SetFailure const& onError,
           UploadMode mode);
  // Writes; a conflict asks onConflict for the value to force onto the service
  // (without onConflict the conflict reaches onError).
  void set(std::string const& key, std::string const& value, SetSuccess const& onSuccess, Failure const& onError,
           ConflictResolver const& onConflict, UploadMode mode);
  // Reads this account's value.
  void get(std::string const& key, GetSuccess const& onSuccess, Failure const& onError);
  // Reads the values that other accounts hold under the key.
  void get(std::vector<std::string> const& accountIds, std::string const& key, QuerySuccess const& onSuccess,
           Failure const& onError);

 private:
  Impl* m_impl;
};

}  // namespace vnt
