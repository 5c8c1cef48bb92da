#pragma once

// The server time of the test cloud: GET "/identity/2.0/time" answers, to any live
// access token, {"time": <seconds since the epoch>}, or the reply set here.

#include "support/cloud/ReplyOverride.h"

namespace testcloud {

class TestCloud;

struct TimeServiceState {
  // The whole reply in place of the current time.
  ReplyOverride reply;
};

TimeServiceState& timeService(TestCloud& cloud);

}  // namespace testcloud
