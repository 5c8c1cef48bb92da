#pragma once

// Shared pieces of the identity and cloud-client tests: a concrete account
// identity, a log recorder, and a registry reset.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "lang/Log.h"
#include "registry/RegistryFile.h"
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

// Every log record written while it lives, from any thread.
class LogRecords : public lang::log::Listener {
 public:
  LogRecords() { lang::log::addListener(this); }
  ~LogRecords() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.push_back(e.tag + "|" + e.message);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }
  // The records that contain `needle`.
  std::vector<std::string> containing(std::string const& needle) const {
    std::vector<std::string> out;
    for (std::string const& line : lines())
      if (!needle.empty() && line.find(needle) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_text;
};

// Each test starts from an empty registry file.
inline void resetRegistry() { std::remove(testsupport::registryPath().c_str()); }

}  // namespace cloudtest
