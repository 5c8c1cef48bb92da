#pragma once

// The server time of the test cloud: GET "/identity/2.0/time" answers, to any live
// access token, {"time": <seconds since the epoch>}, or the reply text set here.

#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct TimeServiceState {
  // Sent as given instead of the current time; "" restores the current time.
  void setReply(std::string const& body) {
    std::lock_guard<std::mutex> lock(mutex);
    reply = body;
  }
  std::string currentReply() const {
    std::lock_guard<std::mutex> lock(mutex);
    return reply;
  }

  mutable std::mutex mutex;
  std::string reply;
};

TimeServiceState& timeService(TestCloud& cloud);

}  // namespace testcloud
