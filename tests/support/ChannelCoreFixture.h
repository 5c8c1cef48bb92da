#pragma once

// The channel core over the test cloud and a scripted web view: what the game
// hears, what went to the analytics bus, and the steps of a page that loads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/ChannelClock.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelCore.h"
#include "channel/ChannelImpl.h"
#include "io/AppDataInputStream.h"
#include "lang/Analytics.h"
#include "lang/WorkerThreads.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ScriptedWebView.h"
#include "support/cloud/ChannelService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/ConfigurationService.h"
#include "support/cloud/TestCloud.h"
#include "vnt/Application.h"
#include "vnt/Channel.h"
#include "vnt/Identity.h"

namespace channeltest {

// The analytics bus while it lives.
class Bus : public lang::analytics::Listener {
 public:
  Bus() { lang::analytics::addListener(this); }
  ~Bus() override { lang::analytics::removeListener(this); }
  void onAnalyticsEvent(lang::analytics::Event const& event) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  void onAnalyticsCommonParameters(lang::analytics::Event const&) override {}
  std::vector<lang::analytics::Event> named(std::string const& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<lang::analytics::Event> out;
    for (auto const& e : m_events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (auto const& e : m_events) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<lang::analytics::Event> m_events;
};

// What the game hears, in order: "failed", "shown", "closed", "cancelled",
// "count:N". `then` runs after each, with the notice.
class Heard : public vnt::Channel::Listener {
 public:
  void onChannelLoadingFailed() override { note("failed"); }
  void onChannelShown() override { note("shown"); }
  void onChannelClosed() override { note("closed"); }
  void onChannelCancelled() override { note("cancelled"); }
  void onNewChannelContentUpdated(int count) override { note("count:" + std::to_string(count)); }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(notices);
    return out;
  }
  bool has(std::string const& notice) const {
    for (auto const& n : notices)
      if (n == notice) return true;
    return false;
  }

  std::vector<std::string> notices;
  std::function<void(std::string const&)> then;

 private:
  void note(std::string const& notice) {
    notices.push_back(notice);
    if (then) then(notice);
  }
};

// Seconds since 1970 as the channel reads them.
inline int64_t& unixNow() {
  static int64_t now = 2000000000;
  return now;
}

class ChannelFixture : public ::testing::Test {
 public:
  void SetUp() override {
    vnt::Application::update();
    unixNow() = 2000000000;
    channel::setUnixTimeSource([] { return unixNow(); });
    channel::numOfFailedRequests = 0;
    std::remove((io::AppDataInputStream::path() + "/" + vnt::Channel::Impl::DATA_FILE).c_str());
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_cloud.clearRequests();
  }
  void TearDown() override {
    m_impl.reset();
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    // Requests of released channels end, and their threads are joined, before the
    // next test and before the process exits.
    EXPECT_TRUE(testsupport::pumpUntil([] {
      lang::workers::reap();
      return lang::workers::liveThreads() == 0;
    }));
    channel::setUnixTimeSource(nullptr);
  }

  void setting(std::string const& key, std::string const& value) {
    testcloud::configurationService(m_cloud).setDefault(key, value);
  }
  testcloud::ChannelServiceState& service() { return testcloud::channelService(m_cloud); }

  // A new facade implementation (the old one goes first), its construction's
  // content request answered.
  channel::ChannelCore& make() {
    m_impl.reset();
    m_webViews.views.clear();
    size_t const before = contentRequests();
    m_impl.reset(new vnt::Channel::Impl(&m_heard, m_identity.get(), nullptr));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return contentRequests() > before; }));
    settle();
    return m_impl->core();
  }
  channel::ChannelCore& core() { return m_impl->core(); }

  void open(std::string const& groupId = std::string(), std::string const& entryPoint = "menu") {
    core().openChannelView("en_GB", 640, 480, "first", entryPoint, false, "client", "", "", groupId);
  }
  // Until the newest scripted page has been asked to load its address.
  bool waitForPage() {
    return testsupport::pumpUntil([&] { return !m_webViews.views.empty() && !m_webViews.last().loads.empty(); });
  }
  void reportReady() {
    m_webViews.last().reportPageShown(m_webViews.last().loads.back());
    m_webViews.last().reportCallFromPage("Velko.Platform.Channel.ready()");
  }
  // Opens and loads the page: the game hears it shown.
  void show(std::string const& groupId = std::string()) {
    open(groupId);
    ASSERT_TRUE(waitForPage());
    reportReady();
    ASSERT_EQ(channel::ChannelCore::VIEW_SHOWN, core().status());
  }
  // The page asks to close; the screen is gone a moment later.
  void closeByPage() {
    m_webViews.last().reportCallFromPage("Velko.Platform.Channel.close()");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !core().isChannelViewOpened(); }));
  }
  // A few passes of the queues, for anything queued to settle.
  void settle() {
    for (int i = 0; i < 5; ++i) vnt::Application::update();
  }

  size_t requestsUnder(std::string const& prefix) const {
    size_t n = 0;
    for (auto const& r : m_cloud.requests())
      if (r.path.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
  size_t contentRequests() const { return requestsUnder("/channel/1.2/content/videos") - newVideoRequests(); }
  size_t newVideoRequests() const { return requestsUnder("/channel/1.2/content/videos/new"); }
  size_t configurationRequests() const { return requestsUnder("/configuration/"); }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  testsupport::ScriptedWebViews m_webViews;
  Heard m_heard;
  Bus m_bus;
  std::unique_ptr<vnt::Channel::Impl> m_impl;
};

}  // namespace channeltest
