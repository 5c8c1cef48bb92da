#pragma once

// The configuration service of the test cloud: GET "/configuration/1.0/sessions/my"
// answers, to any live access token, {"config":{}} or the reply set here.

#include "support/cloud/ReplyOverride.h"

namespace testcloud {

class TestCloud;

struct ConfigurationServiceState {
  // The whole reply (it may be anything, JSON or not) in place of {"config":{}}.
  ReplyOverride reply;
};

// The cloud's configuration state.
ConfigurationServiceState& configurationService(TestCloud& cloud);

}  // namespace testcloud
