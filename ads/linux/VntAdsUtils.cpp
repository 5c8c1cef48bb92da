/*
 * Supplies the main window that ads are added to, and the ways to run work on the view layer's
 * thread. One lazily made MainWindow holds the choice between desktop and headless, the content
 * view and the replaceable environment. Code that needs the content view goes through
 * chosenWindow, which decides once and keeps the answer until a reset or chooseMainWindowAgain
 * changes it.
 */
#include "ads/linux/VntAdsUtils.h"

#include <fstream>

#include "ads/linux/DesktopAdScreen.h"
#include "lang/EventQueue.h"
#include "pf/DeviceInfo.h"
#include "vnt/BuildSettings.h"

namespace vnt {
namespace ads {

namespace {

std::string processNameFromProc() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  // getline drops the trailing newline. If the file cannot be read the name stays empty, which
  // shouldBeDisabled treats as not "Unity".
  std::getline(in, name);
  return name;
}

// No Objective-C runtime here: no class of that name can exist.
bool noClassExists(std::string const&) { return false; }

enum class Choice { UNDECIDED, HEADLESS, DESKTOP };

struct MainWindow {
  Choice choice = Choice::UNDECIDED;
  std::shared_ptr<PlaceholderView> contentView;
  VntAdsUtils::Environment environment;
};

// Host's thread only, like every view; made on first use and never destroyed, so
// views that outlive the test or the game can still leave it.
MainWindow& window() {
  static MainWindow* const s_window = new MainWindow;
  return *s_window;
}

// The display pf::DeviceInfo reports, else the build's default: never 0 x 0.
Rect headlessBounds() {
  // Stays -1 if the environment's function sets nothing, which leads to the default size below.
  int width = -1;
  int height = -1;
  VntAdsUtils::Environment const& environment = window().environment;
  if (environment.deviceDisplaySize) {
    environment.deviceDisplaySize(width, height);
  } else {
    lang::Ptr<pf::DeviceInfo> device(new pf::DeviceInfo);
    width = device->getDisplayWidth();
    height = device->getDisplayHeight();
  }
  // One bad side replaces both: 1920 x 0 becomes the build's default size, not a mix of the two.
  if (width <= 0 || height <= 0) {
    width = VNT_ADS_HEADLESS_DISPLAY_WIDTH;
    height = VNT_ADS_HEADLESS_DISPLAY_HEIGHT;
  }
  return Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
}

MainWindow& chosenWindow() {
  MainWindow& main = window();
  if (main.choice != Choice::UNDECIDED) return main;
  if (DesktopAdScreen* const screen = DesktopAdScreen::instance()) {
    main.choice = Choice::DESKTOP;
    main.contentView = screen->contentView();
  } else {
    main.choice = Choice::HEADLESS;
    // The size is read once, here, so an environment set later does not resize a window already
    // made.
    main.contentView = std::make_shared<PlaceholderView>(headlessBounds(), "NSView");
  }
  return main;
}

}  // namespace

void VntAdsUtils::runOnUIThread(std::function<void()> const& block) {
  // Runs before returning, so a block may capture the caller's locals by reference.
  if (block) block();
}

void VntAdsUtils::runOnUIThreadAsync(std::function<void()> const& block) {
  if (block) block();
}

void VntAdsUtils::dispatchAsync(std::function<void()> const& block) {
  // The block outlives this call: it must own what it captures, as the callers do with shared
  // pointers.
  if (block) lang::event::post(lang::event::RUN, block);
}

std::shared_ptr<PlaceholderView> VntAdsUtils::mainView() {
  std::shared_ptr<PlaceholderView> content = chosenWindow().contentView;
  // The size test guards the index: with two subviews or fewer the content view itself is the main
  // view.
  if (content->subviews().size() >= 3 && content->subviews()[2]->className() == "GUIOpenGLView") {
    return content->subviews()[2];
  }
  return content;
}

double VntAdsUtils::mainViewWidth() {
  std::shared_ptr<PlaceholderView> view = mainView();
  return view ? view->bounds().width : 0;
}

double VntAdsUtils::mainViewHeight() {
  std::shared_ptr<PlaceholderView> view = mainView();
  return view ? view->bounds().height : 0;
}

bool VntAdsUtils::onDesktop() { return chosenWindow().choice == Choice::DESKTOP; }

bool VntAdsUtils::shouldBeDisabled() {
  Environment const& environment = window().environment;
  std::string const name = environment.processName ? environment.processName() : processNameFromProc();
  // The class lookup is asked only in a process named "Unity". Neither test chooses the main
  // window, so this may be called before it exists.
  if (name != "Unity") return false;
  return environment.classExists ? environment.classExists("GUIOpenGLView") : noClassExists("GUIOpenGLView");
}

void VntAdsUtils::resetHeadlessWindow(double width, double height) {
  // Set as already chosen, so chosenWindow does not ask for a desktop screen and keeps this view.
  window().choice = Choice::HEADLESS;
  window().contentView = std::make_shared<PlaceholderView>(Rect{0, 0, width, height}, "NSView");
}

void VntAdsUtils::resetHeadlessWindow() {
  window().choice = Choice::HEADLESS;
  window().contentView = std::make_shared<PlaceholderView>(headlessBounds(), "NSView");
}

// The old content view stays held until the next chosenWindow call replaces it.
void VntAdsUtils::chooseMainWindowAgain() { window().choice = Choice::UNDECIDED; }

std::shared_ptr<PlaceholderView> VntAdsUtils::contentView() { return chosenWindow().contentView; }

void VntAdsUtils::setEnvironment(Environment const& environment) { window().environment = environment; }

VntAdsUtils::Environment const& VntAdsUtils::environment() { return window().environment; }

}  // namespace ads
}  // namespace vnt
