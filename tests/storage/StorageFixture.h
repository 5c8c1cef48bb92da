#pragma once

// A signed-in identity on a fresh test cloud, and what storage callbacks reported,
// each with the update frame it ran in.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lang/WorkerThreads.h"
#include "support/IdentityFixture.h"
#include "support/Pump.h"
#include "storage/StorageImpl.h"
#include "support/cloud/StorageService.h"
#include "vnt/Identity.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/Storage.h"
#include "vnt/UserProfile.h"

namespace storagetest {

using vnt::Storage;

// One callback call: which, when, and what it carried.
struct Event {
  std::string what;  // "success", "error", "resolve"
  int frame = 0;
  std::string key;
  int code = 0;
  std::string value;   // read value; the write's own value for errors and resolves
  std::string server;  // service's value (first-form errors, resolves)
  std::map<std::string, std::string> values;  // query result
  bool insideUpdate = true;
};

class StorageFixture : public identitytest::IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    m_identity = newIdentity();
    ASSERT_EQ(1, login(*m_identity).successes);
    m_account = m_identity->getUserProfile().getAccountId();
    ASSERT_FALSE(m_account.empty());
    // Account ids repeat across test clouds: start from an empty hash cache.
    vnt::storage::LocalStorage(Storage::Impl::cacheFileName(m_account)).setContent("");
  }

  void TearDown() override {
    m_storage.reset();
    m_identity.reset();
    // Requests of the released service end, and their threads are joined, before
    // the next test and before the process exits.
    EXPECT_TRUE(testsupport::pumpUntil([] {
      lang::workers::reap();
      return lang::workers::liveThreads() == 0;
    }));
  }

  Storage& storage(Storage::Scope scope = Storage::SCOPE_CLIENT) {
    if (!m_storage) m_storage.reset(new Storage(m_identity.get(), scope));
    return *m_storage;
  }

  testcloud::StorageServiceState& service() { return testcloud::storageService(m_cloud); }

  // Pumps update until `count` events arrived, counting frames; false once
  // `bound` passed on the wall clock.
  bool waitForEvents(size_t count, std::chrono::seconds bound = std::chrono::seconds(30)) {
    return identitytest::pumpUntil(
        [this, count] {
          ++m_frame;
          return m_events.size() >= count;
        },
        bound);
  }
  // A few frames, for checks that nothing (more) arrives.
  void pumpFrames(int frames = 5) {
    for (int i = 0; i < frames; ++i) {
      ++m_frame;
      identitytest::insideUpdate() = true;
      vnt::Application::update();
      identitytest::insideUpdate() = false;
    }
  }

  Storage::SetSuccess onSuccess() {
    return [this](std::string const& key) { record("success", key); };
  }
  Storage::SetFailure onSetError() {
    return [this](std::string const& key, Storage::ErrorCode code, std::string const& value,
                  std::string const& server) {
      Event& e = record("error", key);
      e.code = code;
      e.value = value;
      e.server = server;
    };
  }
  Storage::Failure onError() {
    return [this](std::string const& key, Storage::ErrorCode code) { record("error", key).code = code; };
  }
  Storage::GetSuccess onValue() {
    return [this](std::string const& key, std::string const& value) { record("success", key).value = value; };
  }
  Storage::QuerySuccess onValues() {
    return [this](std::string const& key, std::map<std::string, std::string> const& values) {
      record("success", key).values = values;
    };
  }
  // A resolver that records its call and answers `answer`.
  Storage::ConflictResolver resolver(std::string const& answer) {
    return [this, answer](std::string const& key, std::string const& local, std::string const& server) {
      Event& e = record("resolve", key);
      e.value = local;
      e.server = server;
      return answer;
    };
  }

  // The form of every write the service received, in order.
  std::vector<std::map<std::string, std::string>> writes() const {
    std::vector<std::map<std::string, std::string>> forms;
    for (testsupport::Request const& r : m_cloud.requestsTo("POST", "/storage/1.0/state"))
      forms.push_back(testcloud::decodeForm(r.body));
    return forms;
  }
  size_t reads() const { return m_cloud.requestsTo("GET", "/storage/1.0/state").size(); }

  std::string cachedHash(std::string const& serviceKey) const {
    return Storage::Impl::loadHash(Storage::Impl::cacheFileName(m_account), serviceKey);
  }

  // Stores a value on the service as another device would (of `account`, by
  // default the test's own).
  std::string putOnService(std::string const& serviceKey, std::string const& value,
                           std::string const& account = std::string()) {
    testcloud::StoredValue stored;
    stored.value = stored.plain = value;
    stored.encoding = "SDKv1";
    return service().put(account.empty() ? m_account : account, serviceKey, stored);
  }

  std::unique_ptr<vnt::Identity> m_identity;
  std::unique_ptr<Storage> m_storage;
  std::string m_account;
  std::vector<Event> m_events;
  int m_frame = 0;

 private:
  Event& record(char const* what, std::string const& key) {
    Event e;
    e.what = what;
    e.frame = m_frame;
    e.key = key;
    e.insideUpdate = identitytest::insideUpdate();
    m_events.push_back(e);
    return m_events.back();
  }
};

}  // namespace storagetest
