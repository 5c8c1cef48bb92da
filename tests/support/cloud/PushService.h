#pragma once

// The push service of the test cloud, "/push/1.0/":
//   POST register    form messageToken, utcOffset, serviceIds (all required, in
//                    that order): keeps the token for the caller's account
//   POST unregister  no body: forgets the caller's tokens
// Every call needs a live account token (401 otherwise; 403 for a device token).

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace testcloud {

class TestCloud;

class PushServiceState {
 public:
  std::set<std::string> tokens(std::string const& accountId) const;
  void add(std::string const& accountId, std::string const& token);
  void clear(std::string const& accountId);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::set<std::string>> m_tokens;  // guarded by m_mutex
};

PushServiceState& pushService(TestCloud& cloud);

}  // namespace testcloud
