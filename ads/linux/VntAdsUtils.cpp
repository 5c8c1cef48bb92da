#include "ads/linux/VntAdsUtils.h"

#include <fstream>

#include "lang/EventQueue.h"

namespace vnt {
namespace ads {

namespace {

std::string processNameFromProc() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// No Objective-C runtime here: no class of that name can exist.
bool noClassExists(std::string const&) { return false; }

struct HeadlessWindow {
  std::shared_ptr<HeadlessView> contentView = std::make_shared<HeadlessView>(Rect(), "NSView");
  VntAdsUtils::Environment environment;
};

// Host's thread only, like every view; made on first use and never destroyed, so
// views that outlive the test or the game can still leave it.
HeadlessWindow& window() {
  static HeadlessWindow* const s_window = new HeadlessWindow;
  return *s_window;
}

}  // namespace

void VntAdsUtils::runOnUIThread(std::function<void()> const& block) {
  if (block) block();
}

void VntAdsUtils::runOnUIThreadAsync(std::function<void()> const& block) {
  if (block) block();
}

void VntAdsUtils::dispatchAsync(std::function<void()> const& block) {
  if (block) lang::event::post(lang::event::RUN, block);
}

void VntAdsUtils::dispatchAfter(double seconds, std::function<void()> const& block) {
  if (block) lang::event::postDelay(static_cast<float>(seconds), lang::event::RUN, block);
}

std::shared_ptr<HeadlessView> VntAdsUtils::mainView() {
  std::shared_ptr<HeadlessView> content = window().contentView;
  if (content->subviews().size() >= 3 && content->subviews()[2]->className() == "GUIOpenGLView") {
    return content->subviews()[2];
  }
  return content;
}

double VntAdsUtils::mainViewWidth() {
  std::shared_ptr<HeadlessView> view = mainView();
  return view ? view->bounds().width : 0;
}

double VntAdsUtils::mainViewHeight() {
  std::shared_ptr<HeadlessView> view = mainView();
  return view ? view->bounds().height : 0;
}

bool VntAdsUtils::shouldBeDisabled() {
  Environment const& environment = window().environment;
  std::string const name = environment.processName ? environment.processName() : processNameFromProc();
  if (name != "Unity") return false;
  return environment.classExists ? environment.classExists("GUIOpenGLView") : noClassExists("GUIOpenGLView");
}

void VntAdsUtils::resetHeadlessWindow(double width, double height) {
  window().contentView = std::make_shared<HeadlessView>(Rect{0, 0, width, height}, "NSView");
}

std::shared_ptr<HeadlessView> VntAdsUtils::contentView() { return window().contentView; }

void VntAdsUtils::setEnvironment(Environment const& environment) { window().environment = environment; }

VntAdsUtils::Environment const& VntAdsUtils::environment() { return window().environment; }

}  // namespace ads
}  // namespace vnt
