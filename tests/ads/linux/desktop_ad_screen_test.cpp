// The ad placeholders on a desktop (run under xvfb-run, a 1024 x 768 screen): the
// windows a player sees, read back from GTK and from the screen's pixels, and the
// close button clicked as a pointer would. The update clock is moved by hand, so
// ad timings are exact while GTK runs in every update.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ads/AdSupport.h"
#include "ads/VideoPlayer.h"
#include "ads/WebView.h"
#include "ads/linux/VntAdsUtils.h"
#include "lang/Ptr.h"
#include "linux/WebViewEvents.h"
#include "pf/DeviceInfo.h"
#include "source/pf/Desktop.h"
#include "source/pf/linux/SystemDeviceInfo.h"
#include "support/FakeClock.h"

// Last: Xlib's macros (None, Bool, Status) clash with names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace {

using vnt::ads::VideoPlayer;
using vnt::ads::WebView;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pf::desktop::setModulePath(VNT_TEST_DESKTOP_MODULE); }
};
::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

struct PlayerEvents : VideoPlayer::Listener {
  void onVideoEnded(VideoPlayer&, bool failed, float percent) override {
    ended.push_back(failed ? -1 : percent);
  }
  void onVideoTrackEvent(VideoPlayer&, std::string const&) override {}
  void onCustomControlClicked(VideoPlayer&, std::string const&, float) override {}
  void onEndCardReady(VideoPlayer&, bool) override {}
  void onEndCardClick(VideoPlayer&, std::string const&) override {}
  void onEndCardTrackEvent(VideoPlayer&, std::string const&, std::string const&) override {}
  std::vector<float> ended;
};

// The shown ad windows.
std::vector<GtkWidget*> adWindows() {
  std::vector<GtkWidget*> out;
  GList* const windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    GtkWidget* const window = GTK_WIDGET(it->data);
    if (std::string(gtk_widget_get_name(window)) == "vnt-ad" && gtk_widget_get_mapped(window)) out.push_back(window);
  }
  g_list_free(windows);
  return out;
}

GtkWidget* onlyAdWindow() {
  std::vector<GtkWidget*> const windows = adWindows();
  return windows.size() == 1 ? windows[0] : nullptr;
}

// The test looks at the screen and clicks it through a connection of its own, as
// a person would: reading or writing on GTK's connection could take events off it
// before GTK looks for them.
Display* observer() {
  static Display* const s_display = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
  return s_display;
}

// Clicks the screen at (x, y) with the first button, as the pointer would.
void click(int x, int y) {
  XTestFakeMotionEvent(observer(), -1, x, y, CurrentTime);
  XTestFakeButtonEvent(observer(), 1, True, CurrentTime);
  XTestFakeButtonEvent(observer(), 1, False, CurrentTime);
  XSync(observer(), False);
}

// Where the window is on the screen (X's answer, not what was asked).
GdkRectangle placeOf(GtkWidget* window) {
  GdkRectangle place = {0, 0, 0, 0};
  GdkWindow* const gdk = gtk_widget_get_window(window);
  if (!gdk) return place;
  Window const xid = gdk_x11_window_get_xid(gdk);
  XWindowAttributes attributes;
  Window child;
  if (!XGetWindowAttributes(observer(), xid, &attributes) ||
      !XTranslateCoordinates(observer(), xid, DefaultRootWindow(observer()), 0, 0, &place.x, &place.y, &child)) {
    return place;
  }
  place.width = attributes.width;
  place.height = attributes.height;
  return place;
}

// Pixels of the screen in a rectangle: how many are near white, black, or else.
struct Pixels {
  int white = 0;
  int black = 0;
  int other = 0;
};
Pixels screenPixels(int x, int y, int width, int height) {
  Pixels counts;
  XImage* const image =
      XGetImage(observer(), DefaultRootWindow(observer()), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return counts;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      unsigned long const p = XGetPixel(image, column, row);  // 24-bit true colour
      unsigned const r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (r > 0xc0 && g > 0xc0 && b > 0xc0)
        ++counts.white;
      else if (r == 0 && g == 0 && b == 0)
        ++counts.black;
      else
        ++counts.other;
    }
  }
  XDestroyImage(image);
  return counts;
}

class DesktopAdScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::desktop::module()) << "the desktop module did not load (display and module path)";
    ASSERT_TRUE(vnt::ads::VntAdsUtils::onDesktop());
    ASSERT_TRUE(observer());
  }

  // Updates without update time passing until `done` holds (GTK maps and draws
  // meanwhile); false after ten seconds.
  bool settle(std::function<bool()> const& done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      clock.frame(0);
      std::this_thread::yield();
    }
    return true;
  }
  void passes(int count) {
    for (int i = 0; i < count; ++i) clock.frame(0);
  }
  // Frames of 125 ms for `seconds` (a multiple of 0.125).
  void runFor(double seconds) {
    for (int i = 0, n = static_cast<int>(seconds * 8 + 0.5); i < n; ++i) clock.frame(125);
  }

  testsupport::FakeClock clock;
};

TEST_F(DesktopAdScreenTest, DisplaySizeIsTheScreens) {
  GdkScreen* const screen = gdk_screen_get_default();
  ASSERT_TRUE(screen);
  EXPECT_EQ(vnt::ads::AdSupport::getDisplayWidth(), 1024);
  EXPECT_EQ(vnt::ads::AdSupport::getDisplayHeight(), 768);
  lang::Ptr<pf::DeviceInfo> device(new pf::DeviceInfo);
  EXPECT_EQ(device->getDisplayWidth(), 1024);
  EXPECT_EQ(device->getDisplayHeight(), 768);
}

// The monitor changed by the display server (here through RandR, as the player's
// settings would): the display size and the ads' screen follow it, and come back
// with it.
TEST_F(DesktopAdScreenTest, DisplaySizeFollowsTheMonitorWhenItChanges) {
  Display* const x = observer();
  Window const root = DefaultRootWindow(x);
  int const screen = DefaultScreen(x);
  int const widthMM = DisplayWidthMM(x, screen), heightMM = DisplayHeightMM(x, screen);
  XRRScreenResources* const resources = XRRGetScreenResources(x, root);
  ASSERT_TRUE(resources && resources->ncrtc > 0);
  RRCrtc const crtc = resources->crtcs[0];
  XRRCrtcInfo* const crtcInfo = XRRGetCrtcInfo(x, resources, crtc);
  ASSERT_TRUE(crtcInfo && crtcInfo->noutput > 0);
  char name[] = "vnt-800x600";
  XRRModeInfo mode = {};
  mode.width = 800;
  mode.height = 600;
  mode.dotClock = 40000000;
  mode.hSyncStart = 840;
  mode.hSyncEnd = 968;
  mode.hTotal = 1056;
  mode.vSyncStart = 601;
  mode.vSyncEnd = 605;
  mode.vTotal = 628;
  mode.name = name;
  mode.nameLength = sizeof name - 1;
  RRMode const smaller = XRRCreateMode(x, root, &mode);
  XRRAddOutputMode(x, crtcInfo->outputs[0], smaller);
  // Smaller: the monitor first, then the screen; larger: the other way round.
  auto setMode = [&](RRMode id, int width, int height, bool growing) {
    if (growing) XRRSetScreenSize(x, root, width, height, widthMM, heightMM);
    XRRSetCrtcConfig(x, resources, crtc, CurrentTime, 0, 0, id, RR_Rotate_0, crtcInfo->outputs, crtcInfo->noutput);
    if (!growing) XRRSetScreenSize(x, root, width, height, widthMM, heightMM);
    XSync(x, False);
  };
  lang::Ptr<pf::DeviceInfo> const device(new pf::DeviceInfo);
  auto shows = [&](int width, int height) {
    return device->getDisplayWidth() == width && device->getDisplayHeight() == height &&
           vnt::ads::AdSupport::getDisplayWidth() == width && vnt::ads::AdSupport::getDisplayHeight() == height;
  };
  ASSERT_TRUE(shows(1024, 768));

  setMode(smaller, 800, 600, false);
  EXPECT_TRUE(settle([&] { return shows(800, 600); }))
      << device->getDisplayWidth() << " x " << device->getDisplayHeight();
  setMode(crtcInfo->mode, 1024, 768, true);
  EXPECT_TRUE(settle([&] { return shows(1024, 768); }))
      << device->getDisplayWidth() << " x " << device->getDisplayHeight();

  XRRDeleteOutputMode(x, crtcInfo->outputs[0], smaller);
  XRRDestroyMode(x, smaller);
  XSync(x, False);
  XRRFreeCrtcInfo(crtcInfo);
  XRRFreeScreenResources(resources);
}

// Where the kernel lists no monitor with a size (here, a virtual machine, a remote
// session), the density is the display server's, as X reports its screen; never 0.
TEST_F(DesktopAdScreenTest, DensityIsTheDisplayServersWhereTheKernelListsNoMonitor) {
  lang::Ptr<pf::DeviceInfo> const kernel(new pf::DeviceInfo(new pf::detail::SystemDeviceInfo("/")));
  if (kernel->getPPI() > 0) GTEST_SKIP() << "the kernel lists a monitor with a size: its density is used";
  // The monitor's physical size as RandR reports it, else the core screen's.
  GdkDisplay* const display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  ASSERT_TRUE(monitor);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  Display* const x = observer();
  int const screen = DefaultScreen(x);
  int const served = gdk_monitor_get_width_mm(monitor) > 0
                         ? static_cast<int>(std::lround(area.width * 25.4 / gdk_monitor_get_width_mm(monitor)))
                         : static_cast<int>(std::lround(DisplayWidth(x, screen) * 25.4 / DisplayWidthMM(x, screen)));
  EXPECT_GT(served, 0);
  lang::Ptr<pf::DeviceInfo> const device(new pf::DeviceInfo);
  EXPECT_EQ(served, device->getPPI());
  EXPECT_EQ(served, vnt::ads::AdSupport::getPPI());
}

TEST_F(DesktopAdScreenTest, FullScreenAdShowsItsTextThenItsXWhichClosesItWhenClicked) {
  adstest::WebViewEvents events;
  lang::Ptr<WebView> view(new WebView);
  view->setListener(&events);
  view->load("http://127.0.0.1/ad.html");
  view->show();
  ASSERT_TRUE(settle([&] { return onlyAdWindow() && events.calls.size() == 1; }));
  EXPECT_EQ(events.calls[0], "loaded");
  GdkRectangle const place = placeOf(onlyAdWindow());
  EXPECT_EQ(place.x, 0);
  EXPECT_EQ(place.y, 0);
  EXPECT_EQ(place.width, 1024);
  EXPECT_EQ(place.height, 768);
  // Black, with a line of white text across the middle and nothing in the corner.
  EXPECT_TRUE(settle([] {
    return screenPixels(0, 384 - 20, 1024, 40).white > 100 && screenPixels(1024 - 35, 0, 35, 39).black == 35 * 39;
  }));

  runFor(1.875);
  passes(20);
  EXPECT_EQ(screenPixels(1024 - 35, 0, 35, 39).black, 35 * 39);
  runFor(0.125);
  // A white "X" in the top-right corner, 35 x 39 pixels, and only there.
  ASSERT_TRUE(settle([] { return screenPixels(1024 - 35, 0, 35, 39).white > 20; }));
  EXPECT_EQ(screenPixels(1024 - 80, 0, 45, 60).black, 45 * 60);
  EXPECT_EQ(screenPixels(1024 - 35, 39, 35, 20).black, 35 * 20);
  EXPECT_EQ(events.calls.size(), 1u);

  click(1024 - 35 / 2, 39 / 2);
  ASSERT_TRUE(settle([&] { return events.calls.size() == 2; }));
  EXPECT_EQ(events.calls[1], "hidden");
  EXPECT_TRUE(settle([] { return adWindows().empty(); }));
  runFor(1.0);
  EXPECT_EQ(events.calls.size(), 2u);
}

TEST_F(DesktopAdScreenTest, VideoCountdownRunsOnUpdateTimeAndEndsWithItsShare) {
  struct Case {
    double hideAfter;  // 0: never hidden
    float percent;
  };
  for (Case const& c : {Case{0, 100}, Case{2.0, 40}}) {
    SCOPED_TRACE(c.hideAfter);
    PlayerEvents events;
    lang::Ptr<VideoPlayer> player(new VideoPlayer);
    player->setListener(&events);
    player->show();
    ASSERT_TRUE(settle([] { return onlyAdWindow() != nullptr; }));
    GdkRectangle const place = placeOf(onlyAdWindow());
    EXPECT_EQ(place.width, 1024);
    EXPECT_EQ(place.height, 768);
    EXPECT_TRUE(settle([] { return screenPixels(0, 384 - 20, 1024, 40).white > 100; }));
    if (c.hideAfter > 0) {
      runFor(c.hideAfter);
      player->hide();
    } else {
      runFor(4.875);
      EXPECT_TRUE(onlyAdWindow());
      EXPECT_TRUE(events.ended.empty());
      runFor(0.125);
    }
    ASSERT_TRUE(settle([&] { return !events.ended.empty(); }));
    EXPECT_EQ(events.ended, std::vector<float>{c.percent});
    EXPECT_TRUE(settle([] { return adWindows().empty(); }));
  }
}

TEST_F(DesktopAdScreenTest, AnimationsMoveTheWindows) {
  // A banner 320 x 50 at (100, 50) from the screen's top-left corner.
  struct Case {
    char const* animation;
    double seconds;
    // Half way through the present, and through the dismiss: the window's top and
    // its opacity.
    int halfwayTop;
    double halfwayOpacity;
  };
  for (Case const& c : {Case{"fade", 0.5, 50, 0.5}, Case{"vertical-slide", 1.0, 0, 1.0}}) {
    SCOPED_TRACE(c.animation);
    adstest::WebViewEvents events;
    lang::Ptr<WebView> view(new WebView);
    view->setListener(&events);
    view->setGeometry(100, 50, 320, 50);
    view->setUIProperties(std::string(R"({"animation":")") + c.animation + "\"}");
    view->load("http://127.0.0.1/banner.html");
    view->show();
    ASSERT_TRUE(settle([] { return onlyAdWindow() != nullptr; }));
    GtkWidget* const window = onlyAdWindow();
    runFor(c.seconds / 2);
    ASSERT_TRUE(settle([&] { return placeOf(window).y == c.halfwayTop; })) << placeOf(window).y;
    EXPECT_EQ(placeOf(window).x, 100);
    EXPECT_NEAR(gtk_widget_get_opacity(window), c.halfwayOpacity, 0.01);  // kept in 1/255 steps
    runFor(c.seconds / 2);
    ASSERT_TRUE(settle([&] { return placeOf(window).y == 50; }));
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(window), 1.0);

    // Leaving takes as long; the view hears it has gone at the end.
    view->hide(true);
    passes(1);  // the dismiss runs
    runFor(c.seconds / 2);
    EXPECT_TRUE(settle([&] {
      return placeOf(window).y == c.halfwayTop && std::abs(gtk_widget_get_opacity(window) - c.halfwayOpacity) < 0.01;
    })) << placeOf(window).y << " " << gtk_widget_get_opacity(window);
    EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded"}));
    runFor(c.seconds / 2);
    ASSERT_TRUE(settle([&] { return events.calls.size() == 2; }));
    EXPECT_EQ(events.calls[1], "hidden");
    EXPECT_TRUE(settle([] { return adWindows().empty(); }));
  }
}

// A top-level window of the game's own, as a game's toolkit makes it on a
// connection of its own: grey, the whole screen, marked with this process's id.
class GameWindow {
 public:
  GameWindow() {
    Display* const x = observer();
    m_window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1024, 768, 0, 0, 0x808080);
    unsigned long const pid = static_cast<unsigned long>(getpid());
    XChangeProperty(x, m_window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(&pid), 1);
    map();
  }
  ~GameWindow() {
    XDestroyWindow(observer(), m_window);
    XSync(observer(), False);
  }
  GameWindow(GameWindow const&) = delete;
  GameWindow& operator=(GameWindow const&) = delete;

  void map() {
    XMapRaised(observer(), m_window);
    XSync(observer(), False);
  }
  void unmap() {
    XUnmapWindow(observer(), m_window);
    XSync(observer(), False);
  }
  void raise() {
    XRaiseWindow(observer(), m_window);
    XSync(observer(), False);
  }

 private:
  Window m_window;
};

// The game's window raised over a shown interstitial: the ad comes back on top, its
// "X" takes the click (the ad hears it is hidden), and the next ad shows over the game.
TEST_F(DesktopAdScreenTest, AnInterstitialStaysOverTheGamesWindowAndClosableWithOneClick) {
  GameWindow game;
  adstest::WebViewEvents events;
  lang::Ptr<WebView> view(new WebView);
  view->setListener(&events);
  view->load("http://127.0.0.1/ad.html");
  view->show();
  ASSERT_TRUE(settle([&] { return onlyAdWindow() && events.calls.size() == 1; }));
  ASSERT_TRUE(settle([] { return screenPixels(0, 384 - 20, 1024, 40).white > 100; }));
  game.raise();
  runFor(2.0);  // the "X" appears
  // Above the game again: black, with its "X" on the screen, not the game's grey.
  ASSERT_TRUE(settle([] {
    return screenPixels(1024 - 35, 0, 35, 39).white > 20 && screenPixels(0, 0, 1024, 40).black > 1024 * 40 * 3 / 4;
  }));
  click(1024 - 35 / 2, 39 / 2);
  ASSERT_TRUE(settle([&] { return events.calls.size() == 2; }));
  EXPECT_EQ(events.calls[1], "hidden");
  EXPECT_TRUE(settle([] { return adWindows().empty(); }));

  adstest::WebViewEvents nextEvents;
  lang::Ptr<WebView> next(new WebView);
  next->setListener(&nextEvents);
  next->load("http://127.0.0.1/ad.html");
  next->show();
  ASSERT_TRUE(settle([&] { return onlyAdWindow() && nextEvents.calls.size() == 1; }));
  EXPECT_TRUE(settle([] { return screenPixels(0, 384 - 20, 1024, 40).white > 100; }));
}

// A banner leaves the screen while the game's window is unmapped (as when it is
// minimised) and comes back in the same place with it.
TEST_F(DesktopAdScreenTest, ABannerHidesWhileTheGamesWindowIsAwayAndReturnsInPlace) {
  GameWindow game;
  adstest::WebViewEvents events;
  lang::Ptr<WebView> view(new WebView);
  view->setListener(&events);
  view->setGeometry(100, 50, 320, 50);
  view->load("http://127.0.0.1/banner.html");
  view->show();
  ASSERT_TRUE(settle([] {
    GtkWidget* const window = onlyAdWindow();
    return window && placeOf(window).x == 100 && placeOf(window).y == 50;
  }));
  game.unmap();
  EXPECT_TRUE(settle([] { return adWindows().empty(); }));
  game.map();
  ASSERT_TRUE(settle([] { return onlyAdWindow() != nullptr; }));
  GdkRectangle const place = placeOf(onlyAdWindow());
  EXPECT_EQ(place.x, 100);
  EXPECT_EQ(place.y, 50);
  EXPECT_EQ(place.width, 320);
  EXPECT_EQ(place.height, 50);
  // Drawn over the game's grey.
  EXPECT_TRUE(settle([] { return screenPixels(100, 50, 320, 50).black > 320 * 50 / 2; }));
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded"}));
}

// Keeping a shown ad over the game costs a few requests to the X server a pass,
// however many windows other programs keep on the desktop: a window is looked at
// when it appears, not in every pass.
TEST_F(DesktopAdScreenTest, KeepingAnAdOverTheGameCostsFewRequestsWhateverTheDesktopHolds) {
  int const OTHERS = 100;
  GameWindow game;
  Display* const x = observer();
  std::vector<Window> others;
  for (int i = 0; i < OTHERS; ++i) {
    others.push_back(XCreateSimpleWindow(x, DefaultRootWindow(x), 8 * i % 1000, 700, 4, 4, 0, 0, 0));
    XMapWindow(x, others.back());
  }
  XSync(x, False);
  lang::Ptr<WebView> banner(new WebView);
  banner->setGeometry(100, 50, 320, 50);
  banner->load("http://127.0.0.1/banner.html");
  banner->show();
  ASSERT_TRUE(settle([] { return onlyAdWindow() != nullptr; }));
  // Ten passes a second at the most, on the real clock; the first ones look at
  // the new windows.
  auto framesFor = [&](std::chrono::milliseconds span) {
    auto const end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      clock.frame(0);
      std::this_thread::yield();
    }
  };
  framesFor(std::chrono::milliseconds(3000));
  Display* const gdk = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  unsigned long const before = XNextRequest(gdk);
  framesFor(std::chrono::milliseconds(1000));
  unsigned long const requests = XNextRequest(gdk) - before;
  // At least one pass ran; one that looked at every window would make two
  // requests for each.
  EXPECT_LT(requests, static_cast<unsigned long>(OTHERS)) << "requests in a second of frames";
  EXPECT_TRUE(onlyAdWindow());
  for (Window window : others) XDestroyWindow(x, window);
  XSync(x, False);
}

}  // namespace
