// The channel screen over the real web view of the desktop module (run under
// xvfb-run): channel pages and pages of other origins come from loopback
// servers, each server recording what reaches it; the identity is the test
// cloud's.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedConfiguration.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelRequests.h"
#include "channel/ChannelView.h"
#include "channel/ChannelViewListener.h"
#include "lang/Ptr.h"
#include "source/pf/Desktop.h"
#include "support/HttpServer.h"
#include "support/Pump.h"
#include "support/cloud/CloudIdentity.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Identity.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using channel::ChannelView;
using testsupport::HttpServer;
using testsupport::pumpUntil;
using testsupport::Reply;
using Journal = std::vector<std::string>;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pf::desktop::setModulePath(VNT_TEST_DESKTOP_MODULE); }
};
::testing::Environment* const s_desktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The front-end interface a channel page offers: the start-up record goes back
// to the page's own server, which records it.
std::string const FRONT_API =
    "var Velko = {Front: {Channel: {API: {"
    "  v2: {onInitialized: function (record) {"
    "         fetch('/startup', {method: 'POST', body: JSON.stringify(record)}).then(function () { onStartup(); });"
    "       },"
    "       openDefaultView: function () {}},"
    "  show: function () {}, onActivated: function () {}}}}};"
    "var onStartup = function () {};"
    "function call(text) { window.webkit.messageHandlers.vnt.postMessage('Velko.Platform.Channel.' + text); }";

Reply page(std::string const& script, std::string const& body = std::string()) {
  Reply reply = Reply::text(200, "<html><head><script>" + FRONT_API + script + "</script></head><body>" + body +
                                     "</body></html>");
  reply.header("Content-Type", "text/html; charset=utf-8");
  return reply;
}

class RecordingOwner : public channel::ChannelViewListener {
 public:
  void onChannelViewLoaded(bool loaded) override { heard.push_back(loaded ? "loaded 1" : "loaded 0"); }
  void onChannelViewHidden() override { heard.push_back("hidden"); }
  void onChannelViewClosed() override { heard.push_back("closed"); }
  void onChannelViewDataUpdated(util::JSON const&) override { heard.push_back("data"); }
  void onVideoStarted(std::string const&, std::string const&, std::string const&) override {}
  void onVideoEnded(std::string const&, std::string const&, bool, float, float, bool) override {}
  void onQuartileCuePointReached(std::string const&, std::string const&) override {}
  void onAllVideosWatched() override { heard.push_back("allVideosWatched"); }
  void onAllEpisodesWatched() override {}
  void onLogEvent(std::string const&, std::map<std::string, std::string> const&) override {}
  void onSharing(channel::VideoInfo const&) override {}

  Journal heard;
};

class ChannelDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::desktop::module()) << "the desktop module did not load (display and module path)";
    vnt::Application::update();
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_settings = std::make_shared<ScriptedConfiguration>();
    m_settings->values[channel::CONFIG_KEY_FRONT_URL] = m_front.url("/front");
    m_config = std::make_shared<channel::ChannelConfig>(std::shared_ptr<vnt::Configuration>(m_settings));
    channel::ChannelConfig::Params params;
    params.width = 320;
    params.height = 240;
    params.locale = "en_GB";
    params.loadingTimeout = channel::DEFAULT_TIMEOUT;
    m_config->setParameters(params);
    m_requests = new channel::ChannelRequests(m_config, m_identity->getIdentityBase());
    m_model = new channel::ChannelModel("");
  }
  void TearDown() override {
    m_view = nullptr;
    m_requests = nullptr;
    EXPECT_TRUE(pumpUntil([] { return channel::ChannelRequests::liveWork() == 0; }));
  }

  // The screen (made on first use, then reused with its web view) loading the
  // channel page.
  void open() {
    m_owner.heard.clear();
    if (!m_view)
      m_view = new ChannelView(&m_owner, nullptr, m_config.get(), m_model.ptr(), m_requests.ptr(), m_identity.get(),
                               true, "client-1", "", channel::DEFAULT_CHANNEL_GROUP_ID);
    m_view->loadChannelView("1350000000", "", channel::DEFAULT_CHANNEL_GROUP_ID, false);
  }

  // Frames until `server` has had a request for `path`.
  bool waitForRequest(HttpServer const& server, std::string const& path) {
    return pumpUntil([&] { return !requestsFor(server, path).empty(); });
  }
  static std::vector<testsupport::Request> requestsFor(HttpServer const& server, std::string const& path) {
    std::vector<testsupport::Request> found;
    for (testsupport::Request const& request : server.requests())
      if (request.path == path) found.push_back(request);
    return found;
  }
  // Frames for a while after the page's last call, so that any call still on its
  // way arrives.
  static void settle() {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // Whether the token reached `server` in any request: its target, a header or
  // its body.
  bool tokenReached(HttpServer const& server) {
    std::string const token = m_identity->getAccessToken();
    EXPECT_FALSE(token.empty());
    for (testsupport::Request const& request : server.requests()) {
      std::string text = request.target + "\n" + request.body;
      for (auto const& header : request.headers) text += "\n" + header.first + ": " + header.second;
      if (text.find(token) != std::string::npos) return true;
    }
    return false;
  }

  testcloud::TestCloud m_cloud;
  HttpServer m_front;  // the channel's own server
  HttpServer m_other;  // another origin
  std::unique_ptr<vnt::Identity> m_identity;
  std::shared_ptr<ScriptedConfiguration> m_settings;
  std::shared_ptr<channel::ChannelConfig> m_config;
  lang::Ptr<channel::ChannelRequests> m_requests;
  lang::Ptr<channel::ChannelModel> m_model;
  RecordingOwner m_owner;
  lang::Ptr<ChannelView> m_view;
};

// The page's calls count from its commit on, before the load ends; a front
// address the server redirects to another origin makes that origin the channel's.
TEST_F(ChannelDesktopTest, TheChannelPageOpensTheChannelWhereverItCallsReady) {
  struct Row {
    char const* name;
    std::string script;
    bool redirected;
  } const rows[] = {
      {"inline script", "call('ready()');", false},
      {"DOMContentLoaded", "document.addEventListener('DOMContentLoaded', function () { call('ready()'); });", false},
      {"onload", "window.onload = function () { call('ready()'); };", false},
      {"behind a redirect", "call('ready()');", true},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_front.clearRequests();
    m_other.clearRequests();
    HttpServer& channelServer = row.redirected ? m_other : m_front;
    if (row.redirected) {
      m_front.route("GET", "/front", Reply::redirect(302, m_other.url("/channel")));
      m_other.route("GET", "/channel", page(row.script));
    } else {
      m_front.route("GET", "/front", page(row.script));
    }
    channelServer.route("POST", "/startup", Reply::text(204, ""));

    open();
    ASSERT_TRUE(pumpUntil([&] { return m_view->getStatus() == ChannelView::CHANNEL_VIEW; }))
        << ChannelView::statusName(m_view->getStatus());
    EXPECT_EQ(Journal{"loaded 1"}, m_owner.heard);
    ASSERT_TRUE(waitForRequest(channelServer, "/startup"));
    util::JSON startUp;
    startUp.parse(requestsFor(channelServer, "/startup")[0].body);
    EXPECT_EQ(m_identity->getAccessToken(), startUp.getString("accessToken"));
    EXPECT_EQ("client-1", startUp.getString("clientId"));
  }
}

// While the channel loads: a frame of another origin inside the loaded channel
// page calls, then the page goes to a page of that origin, which calls ready in
// every way it can. None of it counts, and that origin never sees the token.
TEST_F(ChannelDesktopTest, AFrameOrAPageOfAnotherOriginIsRefusedWhileTheChannelLoads) {
  std::string const elsewhere = m_other.url("/page");
  m_front.route("GET", "/front",
                page("window.onload = function () { frames[0].postMessage('go', '*'); };"
                     "window.addEventListener('message', function (event) {"
                     "  if (event.data === 'tried') location.href = '" + elsewhere + "';"
                     "});",
                     "<iframe src='" + m_other.url("/frame") + "'></iframe>"));
  m_other.route("GET", "/frame",
                page("window.addEventListener('message', function (event) {"
                     "  if (event.data !== 'go') return;"
                     "  try { call('ready()'); } catch (e) {}"
                     "  try { parent.webkit.messageHandlers.vnt.postMessage('Velko.Platform.Channel.ready()'); }"
                     "  catch (e) {}"
                     "  try { top.document.dispatchEvent(new CustomEvent('vnt-page-call',"
                     "    {detail: 'Velko.Platform.Channel.ready()'})); } catch (e) {}"
                     "  parent.postMessage('Velko.Platform.Channel.ready()', '*');"
                     "  fetch('/tried').then(function () { parent.postMessage('tried', '*'); });"
                     "});"));
  m_other.route("GET", "/page",
                page("call('ready()');"
                     "document.addEventListener('DOMContentLoaded', function () { call('ready()'); });"
                     "window.onload = function () { call('ready()'); fetch('/arrived'); };"));
  m_other.route("POST", "/startup", Reply::text(204, ""));

  open();
  ASSERT_TRUE(waitForRequest(m_other, "/tried"));
  ASSERT_TRUE(waitForRequest(m_other, "/arrived"));
  settle();
  EXPECT_EQ(ChannelView::LOADING_VIEW, m_view->getStatus()) << ChannelView::statusName(m_view->getStatus());
  EXPECT_TRUE(m_owner.heard.empty());
  EXPECT_TRUE(requestsFor(m_other, "/startup").empty());
  EXPECT_FALSE(tokenReached(m_other));
}

// Once the channel is open (its page called ready late, after its load), a page
// of another origin that the channel page goes to asks for the credits and to
// close: neither counts.
TEST_F(ChannelDesktopTest, APageOfAnotherOriginIsRefusedOnceTheChannelIsOpen) {
  m_front.route("GET", "/front",
                page("onStartup = function () { location.href = '" + m_other.url("/page") + "'; };"
                     "window.onload = function () { fetch('/late').then(function () { call('ready()'); }); };"));
  m_front.route("GET", "/late", Reply::text(204, ""));
  m_front.route("POST", "/startup", Reply::text(204, ""));
  m_other.route("GET", "/page",
                page("call('ready()'); call('showCredits()'); call('allVideosWatched()'); call('close()');"
                     "window.onload = function () { fetch('/arrived'); };"));

  open();
  ASSERT_TRUE(pumpUntil([&] { return m_view->getStatus() == ChannelView::CHANNEL_VIEW; }));
  ASSERT_TRUE(waitForRequest(m_other, "/arrived"));
  settle();
  EXPECT_EQ(ChannelView::CHANNEL_VIEW, m_view->getStatus()) << ChannelView::statusName(m_view->getStatus());
  EXPECT_EQ(Journal{"loaded 1"}, m_owner.heard);
  EXPECT_FALSE(tokenReached(m_other));
}

}  // namespace
