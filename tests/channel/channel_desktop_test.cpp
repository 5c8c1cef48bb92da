// The channel screen over the real web view of the desktop module (run under
// xvfb-run): channel pages and pages of other origins come from loopback
// servers, each server recording what reaches it; the identity is the test
// cloud's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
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
#include "channel/ChannelWebView.h"
#include "channel/ChannelWebViewListener.h"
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

// Frames for a while after the page's last call, so that any call still on its
// way arrives.
void settle() {
  auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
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

// ---------------------------------------------------------------- the page bridge

// A page whose front-end interface reports every call into it to its own server
// ("POST /heard", the call's name and arguments as the body, sent also while the
// page goes), and which calls
// `call(text)` back; `script` runs in its head.
std::string const HEARING_API =
    "function heard(name) { return function () {"
    "  navigator.sendBeacon('/heard', name + ' ' + JSON.stringify(Array.prototype.slice.call(arguments)));"
    "}; }"
    "var Velko = {Front: {Channel: {API: {"
    "  v2: {onInitialized: heard('onInitialized'), openDefaultView: heard('openDefaultView')},"
    "  onVideoWatched: heard('onVideoWatched'), onVideoPlayerError: heard('onVideoPlayerError'),"
    "  onAccessTokenUpdated: heard('onAccessTokenUpdated'), onActivated: heard('onActivated'),"
    "  openChannel: heard('openChannel'), onBackKeyUp: heard('onBackKeyUp'), show: heard('show'),"
    "  dim: heard('dim'), reloadData: heard('reloadData'), showBackButton: heard('showBackButton')}}}};"
    "function call(text) { window.webkit.messageHandlers.vnt.postMessage('Velko.Platform.Channel.' + text); }";

Reply hearingPage(std::string const& script, std::string const& head = std::string(),
                  std::string const& body = std::string()) {
  Reply reply = Reply::text(200, "<html><head>" + head + "<script>" + HEARING_API + script +
                                     "</script></head><body>" + body + "</body></html>");
  reply.header("Content-Type", "text/html; charset=utf-8");
  return reply;
}

class BridgeListener : public channel::ChannelWebViewListener {
 public:
  void onWebViewPageLoaded(bool ok, std::string const& url) override {
    loads.push_back(std::string(ok ? "ok " : "failed ") + url);
  }
  int onWebViewLinkClicked(std::string const&) override { return 0; }
  void onWebViewCallFromJavaScript(std::string const& callText) override { calls.push_back(callText); }

  bool heard(std::string const& call) const {
    return std::find(calls.begin(), calls.end(), "Velko.Platform.Channel." + call) != calls.end();
  }

  Journal loads, calls;
};

// The channel's page bridge over the real web view: the channel's server and a
// server of another origin, each recording what reaches it.
class ChannelBridgeDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::desktop::module()) << "the desktop module did not load (display and module path)";
    m_bridge = new channel::ChannelWebView(0, 0, 320, 240, &m_listener);
    for (HttpServer* server : {&m_front, &m_other}) server->route("POST", "/heard", Reply::text(204, ""));
  }
  void TearDown() override { m_bridge = nullptr; }

  // Loads the front address and frames until its page has called ready().
  void openFront(std::string const& target = "/front") {
    m_listener.calls.clear();
    m_bridge->loadUrl(m_front.url(target));
    ASSERT_TRUE(pumpUntil([&] { return m_listener.heard("ready()"); }));
  }

  // Every call into the page, with the values a server must not see elsewhere.
  void sendEveryCall() {
    ScriptedConfiguration configuration;
    channel::ChannelConfig config(&configuration);
    lang::Ptr<channel::ChannelModel> const model(new channel::ChannelModel(""));
    m_bridge->onInitialized(&config, model, "1350000000", TOKEN, "client-1");
    m_bridge->onVideoWatched(VIDEO, true);
    m_bridge->onVideoPlayerError(pf::VideoPlayerListener::PLAYBACK_END_REASON_ERROR_DECODE);
    m_bridge->onAccessTokenUpdated(TOKEN);
    m_bridge->onActivated(true);
    m_bridge->openChannel(CHANNEL, GROUP);
    m_bridge->openDefaultView(GROUP);
    m_bridge->onBackKeyUp();
    m_bridge->showChannel();
    m_bridge->dimChannel();
    m_bridge->reloadData();
    m_bridge->showBackButton();
  }
  static constexpr size_t EVERY_CALL = 12;

  static size_t heardBy(HttpServer const& server) { return requestsFor(server, "/heard").size(); }
  static std::vector<testsupport::Request> requestsFor(HttpServer const& server, std::string const& path) {
    std::vector<testsupport::Request> found;
    for (testsupport::Request const& request : server.requests())
      if (request.path == path) found.push_back(request);
    return found;
  }
  // Whether any of the call's values reached `server`: a request's target, header or body.
  static bool valuesReached(HttpServer const& server) {
    for (testsupport::Request const& request : server.requests()) {
      std::string text = request.target + "\n" + request.body;
      for (auto const& header : request.headers) text += "\n" + header.first + ": " + header.second;
      for (char const* value : {TOKEN, VIDEO, CHANNEL, GROUP})
        if (text.find(value) != std::string::npos) return true;
    }
    return false;
  }

  static constexpr char const* TOKEN = "t0ken-of-the-player";
  static constexpr char const* VIDEO = "video-id-7";
  static constexpr char const* CHANNEL = "channel-id-3";
  static constexpr char const* GROUP = "group-id-5";

  HttpServer m_front;  // the channel's own server
  HttpServer m_other;  // another origin
  BridgeListener m_listener;
  lang::Ptr<channel::ChannelWebView> m_bridge;
};

// The channel page starts a navigation of its own that never commits: it stays
// on the screen, and its calls (close included) and the calls into it go on.
TEST_F(ChannelBridgeDesktopTest, ANavigationThatNeverCommitsLeavesTheChannelPageHeard) {
  HttpServer closed;
  std::string const refused = closed.url("/refused");
  closed.stop();
  m_front.route("GET", "/nocontent", Reply::text(204, ""));
  m_front.route("GET", "/download",
                Reply::text(200, "bytes").header("Content-Type", "application/octet-stream")
                    .header("Content-Disposition", "attachment; filename=\"x.bin\""));
  struct Row {
    char const* name;
    std::string go;  // the page's navigation
    std::string evidence;  // a request of the channel's server showing it was tried; empty: none
  } const rows[] = {
      {"204", "location.href = '/nocontent';", "/nocontent"},
      {"refused connection", "location.href = '" + refused + "';", ""},
      {"download", "location.href = '/download';", "/download"},
      {"unknown scheme", "location.href = 'vnt-unknown-scheme:nowhere';", ""},
      {"dead link", "var a = document.createElement('a'); a.href = '" + refused +
                    "'; document.body.appendChild(a); a.click();", ""},
  };
  // Where a download would land (the download folder, or the home folder without one).
  std::string const home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::vector<std::string> const landings = {home + "/x.bin", home + "/Downloads/x.bin"};
  for (std::string const& landing : landings) ASSERT_FALSE(std::ifstream(landing).good()) << landing;
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_front.clearRequests();
    m_front.route("GET", "/front",
                  hearingPage("Velko.Front.Channel.API.show = function () { fetch('/shown'); call('close()'); };"
                              "window.onload = function () { call('ready()'); " + row.go + " };"));
    openFront();
    if (!row.evidence.empty()) {
      ASSERT_TRUE(pumpUntil([&] { return !requestsFor(m_front, row.evidence).empty(); }));
    }
    settle();
    m_listener.calls.clear();
    m_bridge->showChannel();
    EXPECT_TRUE(pumpUntil([&] { return !requestsFor(m_front, "/shown").empty() && m_listener.heard("close()"); },
                          std::chrono::seconds(10)));
  }
  // The download was cancelled: no page saves a file on the player's machine.
  for (std::string const& landing : landings) EXPECT_FALSE(std::ifstream(landing).good()) << landing;
}

// The channel page goes to a page of another origin in each way a page can: that
// page receives none of the calls into the page, and its server none of their
// values; back on the channel's page, every call arrives.
TEST_F(ChannelBridgeDesktopTest, APageOfAnotherOriginReceivesNoCallIntoThePage) {
  m_other.route("GET", "/page", hearingPage("window.onload = function () { fetch('/arrived'); };"));
  m_other.route("POST", "/page", hearingPage("window.onload = function () { fetch('/arrived'); };"));
  std::string const elsewhere = m_other.url("/page");
  struct Row {
    char const* name;
    std::string script;
    std::string head;
    std::string body;
  } const rows[] = {
      {"location.href", "window.onload = function () { call('ready()'); location.href = '" + elsewhere + "'; };", "",
       ""},
      {"meta refresh", "window.onload = function () { call('ready()'); };",
       "<meta http-equiv='refresh' content='0; url=" + elsewhere + "'>", ""},
      {"form POST",
       "window.onload = function () { call('ready()'); document.getElementById('f').submit(); };", "",
       "<form id='f' method='POST' action='" + elsewhere + "'><input name='n' value='v'></form>"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_front.clearRequests();
    m_other.clearRequests();
    m_front.route("GET", "/front", hearingPage(row.script, row.head, row.body));
    openFront();
    ASSERT_TRUE(pumpUntil([&] { return !requestsFor(m_other, "/arrived").empty(); }));
    settle();
    sendEveryCall();
    settle();
    EXPECT_EQ(0u, heardBy(m_other));
    EXPECT_FALSE(valuesReached(m_other));
  }
  // The same calls on the channel's own page: all of them arrive.
  m_front.clearRequests();
  m_front.route("GET", "/front", hearingPage("window.onload = function () { call('ready()'); };"));
  openFront();
  sendEveryCall();
  EXPECT_TRUE(pumpUntil([&] { return heardBy(m_front) == EVERY_CALL; }, std::chrono::seconds(10)))
      << heardBy(m_front);
}

// Calls sent while the channel page is on its way out to another origin, up to
// the other page's commit: each runs on the channel's page or nowhere.
TEST_F(ChannelBridgeDesktopTest, ACallSentJustBeforeAnotherOriginCommitsRunsNowhereElse) {
  m_other.route("GET", "/slow",
                hearingPage("window.onload = function () { fetch('/arrived'); };").after(std::chrono::milliseconds(300)));
  m_front.route("GET", "/front",
                hearingPage("window.onload = function () { call('ready()'); location.href = '" +
                            m_other.url("/slow") + "'; };"));
  openFront();
  size_t sent = 0;
  ASSERT_TRUE(pumpUntil([&] {
    sendEveryCall();
    ++sent;
    return !requestsFor(m_other, "/arrived").empty();
  }));
  for (int i = 0; i < 20; ++i) {
    sendEveryCall();
    vnt::Application::update();
  }
  settle();
  EXPECT_GT(sent, 1u);
  EXPECT_GT(heardBy(m_front), 0u);
  EXPECT_EQ(0u, heardBy(m_other));
  EXPECT_FALSE(valuesReached(m_other));
}

// At a reopen, the page of another origin still shown navigates while the
// channel's slow front address loads: the channel's load goes on and its page
// is heard.
TEST_F(ChannelBridgeDesktopTest, ALingeringPageOfAnotherOriginDoesNotReplaceTheChannelsLoad) {
  m_other.route("GET", "/page",
                hearingPage("window.onload = function () { fetch('/arrived'); };"
                            "setInterval(function () { location.href = '/again'; }, 100);"));
  m_other.route("GET", "/again", hearingPage(""));
  m_front.route("GET", "/front",
                hearingPage("window.onload = function () { call('ready()'); location.href = '" +
                            m_other.url("/page") + "'; };"));
  m_front.route("GET", "/reopen", hearingPage("window.onload = function () { call('ready()'); };")
                                      .after(std::chrono::milliseconds(1500)));
  openFront();
  ASSERT_TRUE(pumpUntil([&] {
    return !requestsFor(m_other, "/arrived").empty() && !m_listener.loads.empty() &&
           m_listener.loads.back() == "ok " + m_other.url("/page");
  }));
  m_other.clearRequests();
  m_listener.loads.clear();
  openFront("/reopen");
  EXPECT_TRUE(requestsFor(m_other, "/again").empty());
  std::string const loaded = "ok " + m_front.url("/reopen");
  EXPECT_TRUE(pumpUntil([&] {
    return std::find(m_listener.loads.begin(), m_listener.loads.end(), loaded) != m_listener.loads.end();
  }));
  for (std::string const& load : m_listener.loads) EXPECT_EQ(0u, load.find("ok ")) << load;
  sendEveryCall();
  EXPECT_TRUE(pumpUntil([&] { return heardBy(m_front) == EVERY_CALL; }, std::chrono::seconds(10)));
}

}  // namespace
