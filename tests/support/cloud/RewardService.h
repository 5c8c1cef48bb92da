#pragma once

// The reward service of the test cloud, under "/reward/1.0/" (account token):
//   POST "deliverGift" {"id", "targetAccountId"}: {"result": the gift's result};
//        for an "OK" gift also {"voucher": {"id"}}, the voucher (consumable, of
//        the gift's product) landing in the receiver's wallet.
//   GET  "verify?id=R": {"result", "id", and "nextAvailable" when the rule has one}.
// A gift or rule the test did not set answers "RULE_NOT_FOUND". Any result string
// can be set, so every outcome is there on demand. Faults: the cloud's inject.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct RewardState {
  struct Gift {
    std::string productId;
    std::string result;
  };
  struct Rule {
    std::string result;
    bool hasNextAvailable;
    int nextAvailable;
  };

  void setGift(std::string const& id, std::string const& productId, std::string const& result = "OK") {
    std::lock_guard<std::mutex> lock(mutex);
    gifts[id] = Gift{productId, result};
  }
  void setRule(std::string const& id, std::string const& result) {
    std::lock_guard<std::mutex> lock(mutex);
    rules[id] = Rule{result, false, 0};
  }
  void setRule(std::string const& id, std::string const& result, int nextAvailable) {
    std::lock_guard<std::mutex> lock(mutex);
    rules[id] = Rule{result, true, nextAvailable};
  }

  mutable std::mutex mutex;
  std::map<std::string, Gift> gifts;  // guarded by mutex
  std::map<std::string, Rule> rules;  // guarded by mutex
  int issued = 0;                     // guarded by mutex
};

RewardState& rewardService(TestCloud& cloud);

}  // namespace testcloud
