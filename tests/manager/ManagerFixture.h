#pragma once

// A service manager over a fresh test cloud, with the records of the manager and
// its handles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/WorkerThreads.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/TestCloud.h"
#include "vnt/ServiceManager.h"
#include "vnt/storage/SecureStorage.h"

namespace managertest {

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier tests' deferred calls run now, not inside this test; no token of an
    // earlier test's cloud is offered to this one.
    vnt::Application::update();
    vnt::storage::SecureStorage store;
    for (char const* key : {"VelkoIdentityRefreshToken", "CloudUserProfile_default", "session_configuration"})
      store.set(key, "");
  }
  // Work of deleted services ends before the next test (and before exit).
  void TearDown() override { EXPECT_TRUE(allWorkEnded()); }
  static bool allWorkEnded() {
    return testsupport::pumpUntil([] {
      lang::workers::reap();
      return lang::workers::liveThreads() == 0;
    });
  }

  vnt::ServiceManager::Params params() const {
    vnt::ServiceManager::Params p;
    p.serverUrl = m_cloud.serverUrl();
    p.clientId = m_cloud.clientId();
    p.clientVersion = "1.0";
    p.clientSecret = m_cloud.clientSecret();
    p.distributionChannel = "store";
    return p;
  }

  // "tag|message" of the records under the manager's and the handles' tags.
  std::vector<std::string> managerLines() const {
    std::vector<std::string> out;
    std::vector<testsupport::LogCapture::Record> const records = m_log.records();
    for (size_t i = m_seen; i < records.size(); ++i) {
      auto const& r = records[i];
      if (r.tag == "ServiceManager" || r.tag == "Manager" || r.tag == "Service") out.push_back(r.tag + "|" + r.message);
    }
    return out;
  }

  size_t countLine(std::string const& line) const {
    size_t n = 0;
    for (std::string const& l : managerLines()) n += l == line;
    return n;
  }

  // Later reads see only the records written from now on.
  void forgetRecords() { m_seen = m_log.records().size(); }

  testcloud::TestCloud m_cloud;
  testsupport::LogCapture m_log;
  size_t m_seen = 0;
};

}  // namespace managertest
