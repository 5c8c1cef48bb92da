#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vnt/Variant.h"

namespace vnt {

class Identity;

// The attribute matchmaker: stores the player's matchmaking attributes with the
// matchmaking service, reads them back, and asks for the accounts that match a
// named match with arguments. Values of kind VARIANT_NONE are left out of what is
// sent; numbers come back as doubles.
//
// Threads: every operation belongs to the host's thread and returns at once. The
// requests run one at a time, in call order, on a worker (released policy); each
// callback runs on the host's thread inside vnt::Application::update, in the
// same order (a setAttributes with an empty map is answered without a request,
// at the next update, possibly before earlier calls). An empty callback is never
// called. The destructor returns at once, drops the queued requests and calls
// nothing afterwards. The identity must outlive the instance.
class OfflineMatchmaker {
 public:
  enum ResultCode {
    SUCCESS = 0,
    ERROR_NETWORK = 1,  // no HTTP status (transport failure)
    ERROR_GENERAL = 2   // any other failure: a status other than 200, an unreadable reply
  };

  // Attribute (or argument) name to value.
  typedef std::map<std::string, Variant> AttributeMap;
  typedef std::function<void(ResultCode, AttributeMap const&)> AttributesCallback;
  typedef std::function<void(ResultCode)> ResultCallback;
  typedef std::function<void(ResultCode, std::vector<std::string> const& accountIds)> MatchCallback;

  // Throws vnt::Exception "OfflineMatchmaker: Identity is null." without an identity.
  explicit OfflineMatchmaker(Identity* identity);
  ~OfflineMatchmaker();
  OfflineMatchmaker(OfflineMatchmaker const&) = delete;
  OfflineMatchmaker& operator=(OfflineMatchmaker const&) = delete;

  // The stored attributes; every failure gives an empty map.
  void getAttributes(AttributesCallback const& callback);
  // Stores `attributes`.
  void setAttributes(AttributeMap const& attributes, ResultCallback const& callback);
  // Up to `amount` (below 0: 0) accounts matching the match `name` with `arguments`;
  // every failure gives an empty list.
  void matchUsers(std::string const& name, AttributeMap const& arguments, MatchCallback const& callback,
                  int amount);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
