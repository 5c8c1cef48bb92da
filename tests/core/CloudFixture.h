#pragma once

// Shared pieces of the identity and cloud-client tests: a concrete account
// identity, the log capture, and a registry reset.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/RegistryFile.h"
#include "support/cloud/TestCloud.h"
#include "vnt/Exception.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace cloudtest {

// The account identity as the identity service completes it: its store key, and
// no automatic login without a refresh token.
class AccountIdentity : public vnt::IdentityLevel2 {
 public:
  explicit AccountIdentity(vnt::IdentityBase* device) : vnt::IdentityLevel2(device) {}
  std::string getRefreshTokenName() const override { return "VelkoIdentityRefreshToken"; }
  void retrieveTokens() override {
    ++retrieveCalls;
    throw vnt::VelkoLoginRequiredException("Missing or invalid refresh token, automatic login not available");
  }
  int retrieveCalls = 0;
};

inline vnt::VelkoDeviceIdentity* newDevice(testcloud::TestCloud const& cloud, std::string const& secret = "") {
  return new vnt::VelkoDeviceIdentity(cloud.serverUrl(), cloud.clientId(), "1.0",
                                      secret.empty() ? cloud.clientSecret() : secret, "", "", "", "");
}

using LogRecords = testsupport::LogCapture;

// Each test starts from an empty registry file.
inline void resetRegistry() { std::remove(testsupport::registryPath().c_str()); }

}  // namespace cloudtest
