// The desktop module on a display (run under xvfb-run): web pages from the
// loopback server, a video made with videotestsrc, dialogs and the entry field,
// driven through GTK as a user would.

#include <gdk/gdkkeysyms.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "pf/AlertBox.h"
#include "pf/TextInput.h"
#include "pf/VideoPlayer.h"
#include "pf/WebView.h"
#include "source/pf/Desktop.h"
#include "support/HttpServer.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

namespace {

using testsupport::pumpUntil;
using testsupport::Reply;

class DesktopEnvironment : public ::testing::Environment {
 public:
  // Runs once, before the first test, so the path is set before anything asks for the module. The
  // registration below happens during static initialisation, and GoogleTest then owns the object.
  void SetUp() override { pf::desktop::setModulePath(VNT_TEST_DESKTOP_MODULE); }
};
::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Runs the update loop for a while, whatever happens.
void pumpFor(std::chrono::milliseconds span) {
  // The deadline is itself the condition pumpUntil waits for, so updates go on being served until
  // then. The steady clock keeps the span independent of changes to the system time.
  auto const end = std::chrono::steady_clock::now() + span;
  pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

// A 200 reply with its type and character set stated, so how the page is read does not depend on
// guessing.
Reply page(std::string const& html) {
  Reply reply = Reply::text(200, html);
  reply.header("Content-Type", "text/html; charset=utf-8");
  return reply;
}

// Keeps each kind of callback in a list of its own, in order of arrival. Tests wait for a list to
// reach a size and then compare it, so a repeated or unexpected callback shows up as well.
struct PageListener : pf::WebViewListener {
  struct Load {
    bool ok;
    std::string url;
  };
  void onWebViewPageLoaded(bool ok, std::string const& url, pf::WebView& view) override {
    // Set by openView. Each reported load must come with the very view this listener was attached
    // to.
    EXPECT_EQ(m_view, &view);
    loads.push_back(Load{ok, url});
  }
  // The return value decides who handles the link: 1 keeps it from the page, 0 lets the page
  // follow it. The link is recorded in both cases.
  int onWebViewLinkClicked(std::string const& url, pf::WebView&) override {
    links.push_back(url);
    return keepPage;
  }
  void onWebViewCallFromJavaScript(std::string const& call, pf::WebView&) override { calls.push_back(call); }
  void onWebViewLoadStarted(std::string const& url, pf::WebView&) override { steps.push_back("started " + url); }
  void onWebViewPageCommitted(std::string const& url, pf::WebView&) override { steps.push_back("committed " + url); }

  // A plain pointer for comparison, which does not keep the view alive. Tests that let a view go
  // rely on that.
  pf::WebView* m_view = nullptr;
  std::vector<Load> loads;
  std::vector<std::string> links;
  std::vector<std::string> calls;
  std::vector<std::string> steps;  // loads started and committed
  int keepPage = 1;
};

class DesktopTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so without a module each test
  // fails with this message and does not go on to use it.
  void SetUp() override {
    ASSERT_TRUE(pf::desktop::module()) << "the desktop module did not load (display and module path)";
  }

  // The listener learns its view before it is attached, so the check in onWebViewPageLoaded holds
  // from the first callback on. The listener must outlive the view or be detached from it first.
  lang::Ptr<pf::WebView> openView(PageListener& listener, int x = 0, int y = 0) {
    lang::Ptr<pf::WebView> view(new pf::WebView(x, y, 240, 160, false));
    listener.m_view = view.ptr();
    view->setListener(&listener);
    view->show();
    return view;
  }

  // A page loaded to its end in a view of its own: whatever the toolkit had to
  // hand out before it (for views already gone, say) has been handed out.
  void passAPageLoad() {
    m_server.route("GET", "/witness", page("<html><body>witness</body></html>"));
    PageListener witness;
    lang::Ptr<pf::WebView> view = openView(witness);
    view->loadUrl(m_server.url("/witness"));
    // A failed assertion returns from this helper alone; the calling test is marked as failed but
    // continues.
    ASSERT_TRUE(pumpUntil([&] { return !witness.loads.empty(); }, std::chrono::seconds(10)));
    view->setListener(nullptr);
  }

  // Created anew for each test, so routes do not carry over from one to the next.
  testsupport::HttpServer m_server;
};

// One view goes through the whole exchange: a page load, a call from the page, a script with a
// result, a script without one, and a link that is first kept and then followed.
TEST_F(DesktopTest, PagesReportTheirLoadScriptResultsCallsAndLinks) {
  m_server.route("GET", "/page",
                 page("<html><body><a id='next' href='/next'>next</a><script>"
                      "window.webkit.messageHandlers.vnt.postMessage('hello native');</script></body></html>"));
  m_server.route("GET", "/next", page("<html><body>next</body></html>"));
  EXPECT_TRUE(pf::WebView::isSupported());

  PageListener listener;
  lang::Ptr<pf::WebView> view = openView(listener);
  view->loadUrl(m_server.url("/page"));
  // Waits for both the load and the call, since the script runs while the page is still loading
  // and either report may come first.
  ASSERT_TRUE(pumpUntil([&] { return listener.loads.size() == 1 && listener.calls.size() == 1; }));
  EXPECT_TRUE(listener.loads[0].ok);
  EXPECT_EQ(m_server.url("/page"), listener.loads[0].url);
  EXPECT_EQ("hello native", listener.calls[0]);

  // This call waits for the script and returns its value as JSON, whereas asyncExecuteJavaScript
  // returns at once and its effect has to be pumped for.
  util::JSON const sum = view->executeJavaScript("6 * 7");
  ASSERT_TRUE(sum.isNumber());
  EXPECT_EQ(42, sum.getInt());
  view->asyncExecuteJavaScript("window.webkit.messageHandlers.vnt.postMessage({'n': 1})");
  ASSERT_TRUE(pumpUntil([&] { return listener.calls.size() == 2; }));
  // A posted string arrives as it is, as with "hello native" above; a posted object arrives as its
  // JSON text.
  EXPECT_EQ("{\"n\":1}", listener.calls[1]);

  // A link the listener keeps from the page; then one it lets the page follow.
  view->asyncExecuteJavaScript("document.getElementById('next').click()");
  ASSERT_TRUE(pumpUntil([&] { return listener.links.size() == 1; }));
  EXPECT_EQ(m_server.url("/next"), listener.links[0]);
  listener.keepPage = 0;
  view->asyncExecuteJavaScript("document.getElementById('next').click()");
  // The second load shows that this click was followed. It is the second and not the third, so the
  // first click, which the listener kept, did not load anything.
  ASSERT_TRUE(pumpUntil([&] { return listener.loads.size() == 2; }));
  EXPECT_TRUE(listener.loads[1].ok);
  EXPECT_EQ(m_server.url("/next"), listener.loads[1].url);
  EXPECT_EQ(2u, listener.links.size());
  view->setListener(nullptr);
}

// A listener may let its view go from a callback that arrives while
// executeJavaScript waits for the script's result: the wait ends there.
TEST_F(DesktopTest, AViewLetGoWhileItWaitsForItsScriptEndsTheWait) {
  m_server.route("GET", "/page", page("<html><body>page</body></html>"));
  struct Releaser : PageListener {
    void onWebViewCallFromJavaScript(std::string const& call, pf::WebView& view) override {
      // Records the call first, then drops the reference. The view may be destroyed by that
      // assignment, so its parameter must not be used afterwards.
      PageListener::onWebViewCallFromJavaScript(call, view);
      held = nullptr;
    }
    lang::Ptr<pf::WebView> held;
  } listener;
  listener.held = openView(listener);
  listener.held->loadUrl(m_server.url("/page"));
  ASSERT_TRUE(pumpUntil([&] { return listener.loads.size() == 1; }));

  // A plain pointer, so the listener holds the only counted reference and dropping it in the
  // callback really ends the view. After the next call the pointer is no longer valid and is not
  // used.
  pf::WebView* const view = listener.held.ptr();
  auto const start = std::chrono::steady_clock::now();
  // The script's own value is 1, so a null result shows that the wait ended because the view went,
  // not because the script finished. The time limit below rules out a wait that merely ran out.
  util::JSON const result = view->executeJavaScript("window.webkit.messageHandlers.vnt.postMessage('bye'); 1");
  EXPECT_TRUE(result.isNull());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "the wait ended with the view";
  ASSERT_EQ(1u, listener.calls.size());
  EXPECT_EQ("bye", listener.calls[0]);
  EXPECT_EQ(nullptr, listener.held.ptr());
}

// A listener's exception reaches the game from update, as those of the other
// callbacks do, without passing through the toolkit: the view's later pages are
// still reported.
TEST_F(DesktopTest, AListenersExceptionLeavesUpdateAndLaterPagesAreReported) {
  m_server.route("GET", "/page", page("<html><body>page</body></html>"));
  m_server.route("GET", "/next", page("<html><body>next</body></html>"));
  // Throws on the first load only, after recording it. The second load then shows whether the view
  // still reports normally.
  struct Thrower : PageListener {
    void onWebViewPageLoaded(bool ok, std::string const& url, pf::WebView& view) override {
      PageListener::onWebViewPageLoaded(ok, url, view);
      if (loads.size() == 1) throw std::runtime_error("thrown by the game");
    }
  } listener;
  lang::Ptr<pf::WebView> view = openView(listener);
  view->loadUrl(m_server.url("/page"));
  std::string thrown;
  // The exception is expected to come out of pumpUntil itself. If it were swallowed on the way,
  // the wait would end normally and the text would stay empty.
  try {
    pumpUntil([&] { return !listener.loads.empty(); });
  } catch (std::runtime_error const& e) {
    thrown = e.what();
  }
  EXPECT_EQ("thrown by the game", thrown);
  ASSERT_EQ(1u, listener.loads.size());

  view->loadUrl(m_server.url("/next"));
  ASSERT_TRUE(pumpUntil([&] { return listener.loads.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(m_server.url("/next"), listener.loads[1].url);
  view->setListener(nullptr);
}

// A load reports its start and its commit on the address after the server's
// redirects; only the top frame's document calls, a frame inside it cannot.
TEST_F(DesktopTest, LoadsReportStartAndCommitAndOnlyTheTopFrameCalls) {
  // A second server has a port of its own, which makes its frame a different origin from the top
  // page.
  testsupport::HttpServer other;
  m_server.route("GET", "/go", Reply::redirect(302, m_server.url("/top")));
  m_server.route("GET", "/top",
                 page("<html><body><script>window.webkit.messageHandlers.vnt.postMessage('top');</script>"
                      "<iframe src='" + other.url("/frame") + "'></iframe></body></html>"));
  // Each attempt has its own try block, so a refusal does not stop the script before its fetch.
  // That fetch is what tells the test that both attempts are over.
  other.route("GET", "/frame",
              page("<html><body><script>"
                   "try { window.webkit.messageHandlers.vnt.postMessage('frame'); } catch (e) {}"
                   "try { parent.webkit.messageHandlers.vnt.postMessage('frame via parent'); } catch (e) {}"
                   "fetch('/tried');</script></body></html>"));
  PageListener listener;
  lang::Ptr<pf::WebView> view = openView(listener);
  view->loadUrl(m_server.url("/go"));
  // The second server's two requests are the frame itself and its fetch of /tried.
  ASSERT_TRUE(pumpUntil([&] { return listener.loads.size() == 1 && other.requestCount() == 2; }));
  // The frame tried its calls before its fetch: a call the top page makes now
  // comes after any of them.
  view->asyncExecuteJavaScript("window.webkit.messageHandlers.vnt.postMessage('last');");
  ASSERT_TRUE(pumpUntil([&] { return !listener.calls.empty() && listener.calls.back() == "last"; }));
  // The start carries the address that was asked for, /go, and the commit the one reached after
  // the redirect, /top. The frame's own load adds no steps.
  EXPECT_EQ((std::vector<std::string>{"started " + m_server.url("/go"), "committed " + m_server.url("/top")}),
            listener.steps);
  EXPECT_EQ((std::vector<std::string>{"top", "last"}), listener.calls);
  view->setListener(nullptr);
}

// Covers two ways a load can fail, each reported exactly once, and then a network page that tries
// to move to a local file and must stay where it is.
TEST_F(DesktopTest, AFailedLoadIsReportedOnceAndNetworkPagesNeverReachFiles) {
  m_server.route("GET", "/next", page("<html><body>next</body></html>"));
  testsupport::TempFolder folder;
  testsupport::writeFile(folder.path() + "/secret.html", "<html><body>local</body></html>");
  // The page asks for the file and posts its own address half a second later. Had the move
  // succeeded, the page and its timer would be gone and the call would not come.
  m_server.route("GET", "/escape",
                 page("<html><body><script>location.href = 'file://" + folder.path() +
                      "/secret.html';"
                      "setTimeout(function () { window.webkit.messageHandlers.vnt.postMessage(location.href); }, 500);"
                      "</script></body></html>"));
  PageListener listener;
  lang::Ptr<pf::WebView> view = openView(listener);

  // A port nothing listens on any more; and a port WebKit refuses to use.
  std::string refused;
  {
    // The server lives just for this block, which gives an address whose port was in use a moment
    // ago and is free again afterwards.
    testsupport::HttpServer closed;
    refused = closed.url("/refused");
  }
  for (std::string const& url : {refused, std::string("http://127.0.0.1:1/restricted")}) {
    SCOPED_TRACE(url);
    listener.loads.clear();
    view->loadUrl(url);
    ASSERT_TRUE(pumpUntil([&] { return !listener.loads.empty(); }));
    // A second report of the failure would come before the next page's.
    view->loadUrl(m_server.url("/next"));
    // The list cannot be empty here, because the wait before it ended with an entry. With the next
    // page's load last, the count of two leaves room for a single report of the failure.
    ASSERT_TRUE(pumpUntil([&] { return listener.loads.back().url == m_server.url("/next"); }));
    ASSERT_EQ(2u, listener.loads.size());
    EXPECT_FALSE(listener.loads[0].ok);
    EXPECT_EQ(url, listener.loads[0].url);
  }

  listener.loads.clear();
  view->loadUrl(m_server.url("/escape"));
  ASSERT_TRUE(pumpUntil([&] { return listener.calls.size() == 1; }));
  EXPECT_EQ(m_server.url("/escape"), listener.calls[0]);
  // The refused move to the file adds no load report, neither a success nor a failure.
  ASSERT_EQ(1u, listener.loads.size());
  EXPECT_EQ(m_server.url("/escape"), listener.loads[0].url);

  // A local page itself loads.
  view->loadLocalUrl(folder.path() + "/secret.html");
  ASSERT_TRUE(pumpUntil([&] { return listener.loads.size() == 2; }));
  EXPECT_TRUE(listener.loads[1].ok);
  view->setListener(nullptr);
}

TEST_F(DesktopTest, APageShowsItsBackgroundInTheWindow) {
  m_server.route("GET", "/green", page("<html><body style='margin:0;background:#00ff00'></body></html>"));
  PageListener listener;
  lang::Ptr<pf::WebView> view = openView(listener, 300, 200);
  view->loadUrl(m_server.url("/green"));
  ASSERT_TRUE(pumpUntil([&] { return !listener.loads.empty(); }));
  ASSERT_TRUE(listener.loads[0].ok);

  // The screen under the window's middle, once the page is drawn.
  auto const pixel = [] {
    // The view stands at 300, 200 and is 240 by 160, so its middle is at 420, 280 on the screen.
    // The pixel is read from the root window and so shows what is really on the display.
    GdkPixbuf* const shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 300 + 120, 200 + 80, 1, 1);
    // No picture gives an empty text, which matches no colour, so the caller simply tries again.
    if (!shot) return std::string();
    guchar const* const rgb = gdk_pixbuf_get_pixels(shot);
    // Six hexadecimal digits and the terminating zero need 7 characters.
    char text[8];
    snprintf(text, sizeof text, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    g_object_unref(shot);
    return std::string(text);
  };
  // A page is reported as loaded before it is necessarily drawn, so the pixel is read again and
  // again for up to ten seconds. On failure the message shows the colour found last.
  EXPECT_TRUE(pumpUntil([&] { return pixel() == "00ff00"; }, std::chrono::seconds(10))) << pixel();
  view->hide();
  view->setListener(nullptr);
}

// A 2-second clip at 20 frames per second, made for the test.
std::string makeClip(std::string const& path) {
  // Returns an empty string on success and a reason otherwise. The 40 frames at 20 per second give
  // the 2 seconds the playback test expects. The path goes into the pipeline text without quotes,
  // so it must not contain spaces.
  GError* error = nullptr;
  GstElement* const pipeline = gst_parse_launch(
      ("videotestsrc num-buffers=40 ! video/x-raw,width=160,height=120,framerate=20/1 ! theoraenc ! oggmux ! "
       "filesink location=" + path).c_str(), &error);
  if (!pipeline) {
    std::string const message = error ? error->message : "no pipeline";
    if (error) g_error_free(error);
    return message;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* const bus = gst_element_get_bus(pipeline);
  // Blocks until the end of the stream, an error or 30 seconds, and gives null when the time runs
  // out. The end of stream reaches the bus after the file sink has handled it, so the file is
  // complete by then.
  GstMessage* const done = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                       static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string result = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS ? "" : "the clip was not written";
  if (done) gst_message_unref(done);
  gst_object_unref(bus);
  // GStreamer requires an element to be back in the NULL state before its last reference is
  // dropped.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

// Counts and lists what a player reports. The tests here see reason 0 for a clip that played to
// its end and 3 for one that could not be opened.
struct PlayerListener : pf::VideoPlayerListener {
  void onVideoStarted(pf::VideoPlayer&, pf::VideoPlayerPlayListItem item) override { started.push_back(item.getUrl()); }
  void onVideoEnded(pf::VideoPlayer&, pf::VideoPlayerPlayListItem, PlaybackEndReason reason, float played,
                    float total) override {
    reasons.push_back(static_cast<int>(reason));
    // The parameters hide the members of the same name, so the members need this-> to be reached.
    this->played = played;
    this->total = total;
  }
  void onVideoCancelled(pf::VideoPlayer&) override { ++cancelled; }
  void onVideoPlaylistEnded(pf::VideoPlayer&, std::vector<pf::VideoPlayerPlayListItem>) override { ++playlistEnded; }
  // Several cue points may arrive in one call, so they are added one by one and a test compares a
  // single flat list.
  void onCuePointReached(pf::VideoPlayer&, std::vector<CuePoint> cuePoints) override {
    for (CuePoint const& c : cuePoints) cues.push_back(c.name);
  }
  std::vector<std::string> started;
  std::vector<int> reasons;
  std::vector<std::string> cues;
  // Negative until an end is reported, so an end with a length of zero can be told from no end at
  // all.
  float played = -1, total = -1;
  int cancelled = 0;
  int playlistEnded = 0;
};

pf::VideoPlayerListener::CuePoint cue(std::string const& name, float seconds) {
  pf::VideoPlayerListener::CuePoint c;
  c.name = name;
  c.type = "event";
  c.secondsFromBeginning = seconds;
  return c;
}

TEST_F(DesktopTest, AClipPlaysToItsEndWithItsCuePointsInOrder) {
  testsupport::TempFolder folder;
  std::string const clip = folder.path() + "/clip.ogv";
  ASSERT_EQ("", makeClip(clip));
  EXPECT_TRUE(pf::VideoPlayer::isSupported());

  PlayerListener listener;
  pf::VideoPlayer player(false);
  player.addListener(&listener);
  player.setSource(clip, 0.0f);
  // Given out of order, at 1.5, 0.3 and 1.0 seconds, while the expected names are in order of
  // time. The player therefore has to go by the seconds and not by the order of the list.
  player.setCuePoints({cue("late", 1.5f), cue("early", 0.3f), cue("middle", 1.0f)});
  player.play();
  ASSERT_TRUE(pumpUntil([&] { return listener.playlistEnded == 1; }));
  EXPECT_EQ(std::vector<std::string>{clip}, listener.started);
  EXPECT_EQ(std::vector<int>{0}, listener.reasons);
  EXPECT_EQ((std::vector<std::string>{"early", "middle", "late"}), listener.cues);
  // 40 frames at 20 per second make 2 seconds. The tolerance of 0.2 is four frames, and the played
  // time has to come as close to the total.
  EXPECT_NEAR(2.0f, listener.total, 0.2f);
  EXPECT_NEAR(listener.total, listener.played, 0.2f);
  EXPECT_EQ(0, listener.cancelled);
  player.removeListener(&listener);
}

// A missing clip played to its end on a player of its own: whatever the module
// had to hand out before it (for players already gone, say) has been handed out.
void passAPlayersEnd() {
  PlayerListener witness;
  pf::VideoPlayer player(false);
  player.addListener(&witness);
  player.setSource("/nonexistent/clip.ogv", 0.0f);
  player.play();
  // Does not return on failure, so the listener is removed in any case before it goes out of
  // scope.
  EXPECT_TRUE(pumpUntil([&] { return witness.playlistEnded == 1; }, std::chrono::seconds(10)));
  player.removeListener(&witness);
}

// A missing clip still ends in the ordinary way, with reason 3 followed by the end of the
// playlist. The second part destroys a player in the middle of a clip that does exist.
TEST_F(DesktopTest, AMissingClipEndsWithAnErrorAndAPlayerGoesWhilePlaying) {
  PlayerListener listener;
  {
    pf::VideoPlayer player(false);
    player.addListener(&listener);
    player.setSource("/nonexistent/clip.ogv", 0.0f);
    player.play();
    ASSERT_TRUE(pumpUntil([&] { return listener.playlistEnded == 1; }));
    EXPECT_EQ(std::vector<int>{3}, listener.reasons);
  }

  testsupport::TempFolder folder;
  std::string const clip = folder.path() + "/clip.ogv";
  ASSERT_EQ("", makeClip(clip));
  // Declared outside the block, so it is still there after the player. It is left attached on
  // purpose of the check: a late report would land in its list.
  PlayerListener gone;
  {
    pf::VideoPlayer player(false);
    player.addListener(&gone);
    player.setSource(clip, 0.0f);
    player.play();
    // Waiting for the start ensures that the player is destroyed while it plays and not before it
    // began.
    ASSERT_TRUE(pumpUntil([&] { return !gone.started.empty(); }));
  }
  passAPlayersEnd();
  EXPECT_TRUE(gone.reasons.empty());
}

// The module's end event, or the start of an item, reaches a listener that lets
// the player go: nothing of the player is used after, and no next item starts.
TEST_F(DesktopTest, APlayerLetGoFromItsCallbacksStopsThere) {
  struct Releaser : PlayerListener {
    void onVideoEnded(pf::VideoPlayer& p, pf::VideoPlayerPlayListItem item, PlaybackEndReason reason, float played,
                      float total) override {
      // Stores the reason before letting the player go. The base method must come first, since the
      // player may no longer exist after the assignment.
      PlayerListener::onVideoEnded(p, item, reason, played, total);
      held = nullptr;
    }
    lang::Ptr<pf::VideoPlayer> held;
  } listener;
  listener.held = new pf::VideoPlayer(false);
  listener.held->addListener(&listener);
  pf::VideoPlayerPlayListItem missing;
  missing.setUrl("/nonexistent/clip.ogv");
  // Two items, so there would be a next one to start. If the player went on after its release, a
  // second 3 would appear in the reasons.
  listener.held->setSource(std::vector<pf::VideoPlayerPlayListItem>{missing, missing});
  listener.held->play();
  ASSERT_TRUE(pumpUntil([&] { return !listener.reasons.empty(); }));
  EXPECT_EQ(nullptr, listener.held.ptr());
  // Pumps until another player has ended, which gives a wrongly continued item time to report
  // itself before the lists are checked.
  passAPlayersEnd();
  EXPECT_EQ(std::vector<int>{3}, listener.reasons);
  EXPECT_EQ(0, listener.playlistEnded);

  // Let go when its start is announced, from inside play().
  struct Preparing : PlayerListener {
    // Releases the player while play() is still running on it, so play() must not touch the
    // player's members once this returns.
    void onVideoPreparing(pf::VideoPlayer&, pf::VideoPlayerPlayListItem) override { held = nullptr; }
    lang::Ptr<pf::VideoPlayer> held;
  } early;
  early.held = new pf::VideoPlayer(false);
  early.held->addListener(&early);
  early.held->setSource(std::vector<pf::VideoPlayerPlayListItem>{missing, missing});
  early.held->play();
  // Checked without pumping in between, so the release must have happened inside play() itself.
  EXPECT_EQ(nullptr, early.held.ptr());
  passAPlayersEnd();
  EXPECT_TRUE(early.reasons.empty());
  EXPECT_EQ(0, early.playlistEnded);
}

// The visible dialogs, newest last.
std::vector<GtkDialog*> openDialogs() {
  // GTK's list belongs to the caller and is freed here, but the windows in it are not owned and
  // may go as soon as events are handled. Callers therefore ask anew and do not keep the result.
  std::vector<GtkDialog*> out;
  GList* const windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next)
    if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) out.push_back(GTK_DIALOG(it->data));
  g_list_free(windows);
  return out;
}

// Clicks the dialog's button with that label; false when it has none.
bool pressButton(GtkDialog* dialog, std::string const& label) {
  // The dialog's response numbers are the button positions, starting at 0, so the search simply
  // tries them in turn. A number without a button gives null and is passed over; 16 is well above
  // the number of buttons used here.
  for (int position = 0; position < 16; ++position) {
    GtkWidget* const button = gtk_dialog_get_widget_for_response(dialog, position);
    if (button && label == gtk_button_get_label(GTK_BUTTON(button))) {
      gtk_button_clicked(GTK_BUTTON(button));
      return true;
    }
  }
  return false;
}

// The result is atomic because an alert's listener may run on a thread other than the one that
// pumps. Zero means not answered yet, so the waits rely on the expected results being non-zero.
struct AlertListener : pf::AlertBoxListener {
  void dialogDismissed(pf::AlertBox*, pf::AlertBox::Result value) override { result = value; }
  std::atomic<int> result{0};
};

// The rows press buttons at different positions of their sets. With the unknown set 9 the dialog
// offers an "Ok" button of its own, and pressing it gives RESULT_OK.
TEST_F(DesktopTest, AlertButtonsPressedInTheDialogGiveTheirResults) {
  EXPECT_TRUE(pf::AlertBox::isSupported());
  struct Case {
    int buttons;
    std::vector<std::string> custom;
    std::string press;
    int expected;
  } const cases[] = {
      {pf::AlertBox::BUTTONS_OK_CANCEL, {}, "Cancel", pf::AlertBox::RESULT_CANCEL},
      {pf::AlertBox::BUTTONS_RETRY_CANCEL, {}, "Retry", pf::AlertBox::RESULT_RETRY},
      {pf::AlertBox::BUTTONS_ABORT_RETRY_IGNORE, {}, "Ignore", pf::AlertBox::RESULT_IGNORE},
      {pf::AlertBox::BUTTONS_YES_NO, {}, "No", pf::AlertBox::RESULT_NO},
      {pf::AlertBox::BUTTONS_CUSTOM, {"A", "B", "C"}, "B", pf::AlertBox::RESULT_CUSTOM + 1},
      {9, {}, "Ok", pf::AlertBox::RESULT_OK},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.press);
    pf::AlertBox box;
    box.setCustomButtons(c.custom);
    AlertListener listener;
    box.show("Title", "Message", c.buttons, &listener);
    // show returns before the window is there, so the dialog is pumped for first.
    ASSERT_TRUE(pumpUntil([] { return !openDialogs().empty(); }));
    ASSERT_TRUE(pressButton(openDialogs().back(), c.press));
    ASSERT_TRUE(pumpUntil([&] { return listener.result != 0; }));
    EXPECT_EQ(c.expected, listener.result.load());
    // The old dialog must be gone before the next round, or that round would find it and press a
    // button in it.
    EXPECT_TRUE(pumpUntil([] { return openDialogs().empty(); }));
  }

  // Closed without a button: the cancelling one.
  pf::AlertBox box;
  AlertListener listener;
  box.show("Title", "Message", pf::AlertBox::BUTTONS_OK_CANCEL, &listener);
  ASSERT_TRUE(pumpUntil([] { return !openDialogs().empty(); }));
  // This is the response GTK gives when the window itself is closed, with no button involved.
  gtk_dialog_response(openDialogs().back(), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(pumpUntil([&] { return listener.result != 0; }));
  EXPECT_EQ(pf::AlertBox::RESULT_CANCEL, listener.result.load());
}

struct TextObserver : pf::TextInputObserver {
  void onTextChanged(std::string const& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// The entry field of the one visible window holding an entry.
GtkWidget* visibleEntry() {
  // Looks just at a window's direct child, so an entry nested in a dialog's layout is not found.
  // Gives null while there is none, which lets callers use it as a condition to wait for.
  GtkWidget* entry = nullptr;
  GList* const windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    GtkWidget* const child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child && GTK_IS_ENTRY(child) && gtk_widget_get_visible(GTK_WIDGET(it->data))) entry = child;
  }
  g_list_free(windows);
  return entry;
}

// Presses and releases a key in the entry's window, as the keyboard would.
void typeKey(GtkWidget* entry, guint keyval) {
  // The entry must be realised, since the window is taken from its top level. The events are
  // handed straight to GTK and are handled before this returns.
  GdkWindow* const window = gtk_widget_get_window(gtk_widget_get_toplevel(entry));
  GdkDisplay* const display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Finds the physical keys that produce the symbol on the current keyboard map, and the first is
  // used. A symbol the map lacks gives a count of 0, and the event then carries key code 0.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* const event = gdk_event_new(type);
    // The event takes a reference of its own because gdk_event_free releases the window it holds.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count ? static_cast<guint8>(keys[0].group) : 0;
    // Key events are expected to name the device they came from, which here is the default seat's
    // keyboard.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// The field counts as active and holds its starting text straight after activate, before any
// pumping. The window itself appears later, which is why the test waits before typing.
TEST_F(DesktopTest, TypingIntoTheFieldReachesTheObserverAndEnterEndsIt) {
  EXPECT_TRUE(pf::TextInput::isSupported());
  TextObserver observer;
  pf::TextInput input;
  input.activate("ab", &observer);
  EXPECT_TRUE(input.isActive());
  EXPECT_TRUE(pf::TextInput::isVirtualKeyboardVisible());
  EXPECT_EQ("ab", input.input());
  ASSERT_TRUE(pumpUntil([] {
    GtkWidget* const entry = visibleEntry();
    // A mapped entry has its window, which typeKey needs.
    return entry && gtk_widget_get_mapped(entry);
  }));
  GtkWidget* const entry = visibleEntry();
  typeKey(entry, GDK_KEY_c);
  typeKey(entry, GDK_KEY_d);
  ASSERT_TRUE(pumpUntil([&] { return !observer.texts.empty() && observer.texts.back() == "abcd"; }));
  // Each key gives one report with the whole text so far. The starting "ab" is not reported, since
  // the observer hears of changes only.
  EXPECT_EQ((std::vector<std::string>{"abc", "abcd"}), observer.texts);
  EXPECT_EQ("abcd", input.input());

  typeKey(entry, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return !input.isActive(); }));
  EXPECT_FALSE(pf::TextInput::isVirtualKeyboardVisible());
  // Once Enter has ended the input, its text reads as empty, so a game has to keep what the
  // observer was given.
  EXPECT_EQ("", input.input());
}

TEST_F(DesktopTest, ViewsGoWhileTheirPageLoadsOrTheirFieldIsOpen) {
  // The reply never completes, so the load is sure to be still under way when the view goes.
  m_server.route("GET", "/slow", Reply::stalled());
  PageListener listener;
  {
    lang::Ptr<pf::WebView> view = openView(listener);
    view->loadUrl(m_server.url("/slow"));
    // Asks with a wait of zero, so the time passes in the update loop, which the view needs to
    // send its request.
    ASSERT_TRUE(pumpUntil([&] { return m_server.waitForRequests(1, std::chrono::milliseconds(0)); }));
    // Leaves a script outstanding as well, so the view goes with both a load and a script
    // unanswered.
    view->asyncExecuteJavaScript("1");
  }
  {
    TextObserver observer;
    pf::TextInput input;
    input.activate("x", &observer);
    pumpFor(std::chrono::milliseconds(100));
  }
  // Destroying the input closed its field without a call to deactivate.
  EXPECT_FALSE(pf::TextInput::isVirtualKeyboardVisible());
  passAPageLoad();
  // The listener was still attached when its view went, so a late report of the slow page, even a
  // failed one, would have appeared here.
  EXPECT_TRUE(listener.loads.empty());
}

}  // namespace
