#pragma once

// A signed-in player on the test cloud, a "chat" messaging service for it, and a
// recorder of what the messaging callbacks received.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lang/WorkerThreads.h"
#include "messaging/MessagingImpl.h"
#include "messaging/NodeCache.h"
#include "support/Pump.h"
#include "support/TempFolder.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/MessagingService.h"
#include "vnt/Identity.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/Messaging.h"
#include "vnt/UserProfile.h"

namespace messagingtest {

// The host's thread is the test thread (callbacks run inside its update calls).
inline bool onHostThread() {
  static std::thread::id const host = std::this_thread::get_id();
  return std::this_thread::get_id() == host;
}

// Every callback of one operation, in the order they ran.
struct Outcome {
  std::vector<std::string> calls;  // "sent", "reply", "success", "error <code>"
  bool offHostThread = false;

  void record(std::string const& what) {
    if (!onHostThread()) offHostThread = true;
    calls.push_back(what);
  }
  vnt::Messaging::ErrorCallback onError() {
    return [this](vnt::Messaging::ErrorCode code) { record("error " + std::to_string(code)); };
  }
  std::function<void()> onSuccess() {
    return [this]() { record("success"); };
  }
  bool done() const { return !calls.empty(); }
};

class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    onHostThread();
    vnt::Application::update();  // earlier tests' deferred calls run now
    vnt::Messaging::Impl::setRetryPause(std::chrono::milliseconds(5));
    m_player = signIn();
    m_account = m_player->getUserProfile().getAccountId();
    std::remove(testsupport::appdata(cacheFile()).c_str());
    m_chat.reset(new vnt::Messaging(m_player.get(), "chat"));
  }
  void TearDown() override {
    m_chat.reset();
    waitForReleasedWorkers();
    vnt::Messaging::Impl::setRetryPause(std::chrono::milliseconds(1000));
  }

  // Released services' writes end, their threads are joined and their objects
  // freed, before the next test and before the process exits.
  static void waitForReleasedWorkers() {
    EXPECT_TRUE(pumpUntil([] {
      lang::workers::reap();
      return lang::workers::liveThreads() == 0;
    }));
    pumpFrames(1);
  }

  // A signed-in identity of a new account.
  std::unique_ptr<vnt::Identity> signIn() { return testsupport::signedInIdentity(m_cloud); }

  testcloud::MessagingServiceState& service() { return testcloud::messagingService(m_cloud); }

  std::string cacheFile() const { return vnt::nodecache::fileName(m_account); }
  // The node cache as stored (decrypted), and its raw bytes.
  std::string cacheContent() const { return vnt::storage::LocalStorage(cacheFile()).content(); }
  std::string cacheBytes() const { return testsupport::readFile(testsupport::appdata(cacheFile())); }

  // Requests of the chat service to one path (after "/chat/1.0/").
  std::vector<testsupport::Request> chatRequests(std::string const& method, std::string const& path) const {
    return m_cloud.requestsTo(method, "/chat/1.0/" + path);
  }

  static bool pumpUntil(std::function<bool()> const& done) { return testsupport::pumpUntil(done); }
  static void pumpFrames(int count = 5) {
    for (int i = 0; i < count; ++i) vnt::Application::update();
  }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_player;
  std::string m_account;
  std::unique_ptr<vnt::Messaging> m_chat;
};

}  // namespace messagingtest
