#pragma once

#include <functional>
#include <string>

namespace vnt {

class IdentityBase;

// The server's current time, in seconds since the epoch, from the identity
// service ("identity" 2.0 "time"), asked with the device token as fallback so it
// works before a player has logged in.
//
// get() blocks the calling thread (call it on a worker). The asynchronous form
// runs on a worker and reports on the host's thread inside
// vnt::Application::update. Workers: joined (the destructor stops and waits for
// them and drops callbacks not yet delivered). The identity must outlive this
// object.
class Time {
 public:
  explicit Time(IdentityBase* identity);
  ~Time();
  Time(Time const&) = delete;
  Time& operator=(Time const&) = delete;

  // The "time" member of the reply; 0 for a reply that is not JSON. Throws
  // vnt::Exception for a failed exchange, and util::JSON::BadType or KeyNotFound
  // for JSON without a numeric "time".
  long get();
  // Exactly one of the two on the host's thread: onSuccess(time), or
  // onFailure(status, message) with the HTTP status (-1 where none applies, as
  // for a reply without a numeric "time"). Does nothing when either is empty.
  void get(std::function<void(long)> const& onSuccess,
           std::function<void(int status, std::string const& message)> const& onFailure);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
