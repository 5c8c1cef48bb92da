#pragma once

// The configuration service of the test cloud: GET "/configuration/1.0/sessions/my"
// answers, to any live access token, the reply text set here.

#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct ConfigurationServiceState {
  // The whole reply body, sent as given (it may be anything, JSON or not).
  void setReply(std::string const& body) {
    std::lock_guard<std::mutex> lock(mutex);
    reply = body;
  }
  std::string currentReply() const {
    std::lock_guard<std::mutex> lock(mutex);
    return reply;
  }

  mutable std::mutex mutex;
  std::string reply = "{\"config\":{}}";
};

// The cloud's configuration state.
ConfigurationServiceState& configurationService(TestCloud& cloud);

}  // namespace testcloud
