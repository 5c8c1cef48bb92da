// Arbitrary ads through the view factory into each view: no crash, nothing thrown
// out of load, show or hide.
//
// Input: lines "key=value" (the ad's properties) after a first byte whose bits
// choose a renderer and the placement's rectangle. Content that would be
// downloaded goes to a closed port on loopback, so nothing leaves the machine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ads/Ad.h"
#include "ads/Config.h"
#include "ads/View.h"
#include "lang/Ptr.h"
#include "vnt/Application.h"
#include "vnt/ContentCache.h"
#include "vnt/Identity.h"

namespace {

// Takes every signal and does nothing with it, because the fuzzer looks for crashes and escaping
// exceptions, not for what a view reports.
struct NullListener : vnt::ads::ViewListener {
  void stateChanged(vnt::ads::View*, vnt::Ads::State) override {}
  void sizeChanged(vnt::ads::View*, int, int) override {}
  void linkClicked(vnt::ads::View*, std::string const&) override {}
  void linkClickedVideo(vnt::ads::View*, int, std::string const&) override {}
  void adDisplayed(vnt::ads::View*, std::string const&) override {}
  void videoAdDisplayed(vnt::ads::View*, int, std::string const&) override {}
  void track3rdParty(vnt::ads::View*, std::string const&) override {}
  void openUrlRequested(vnt::ads::View*, std::string const&, bool) override {}
};

struct Environment {
  Environment() {
    std::string folder = (std::filesystem::temp_directory_path() / "vnt-view-fuzz-XXXXXX").string();
    // mkdtemp() writes the folder's real name over the six X in place, so the string has to be
    // writable and holds the final path afterwards.
    if (!::mkdtemp(folder.data())) std::abort();
    vnt::Application::initializeWithPath(folder);
    vnt::Identity::Params params;
    params.serverUrl = "http://127.0.0.1:1";
    params.clientId = "fuzz";
    identity.reset(new vnt::Identity(params));
    // Built on a raw pointer to the identity, which therefore has to be created first and outlive
    // it.
    config.reset(new vnt::ads::Config(identity.get()));
    cache = new vnt::ContentCache("view-fuzz", 1000000);
  }
  std::unique_ptr<vnt::Identity> identity;
  std::unique_ptr<vnt::ads::Config> config;
  lang::Ptr<vnt::ContentCache> cache;
};

Environment& environment() {
  // Built at the first input and never deleted, so no destructor runs at exit. The inputs share
  // it, and what one leaves in the cache is there for the next.
  static Environment* const s_environment = new Environment;
  return *s_environment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  // Without a first byte there are no flags, and size - 1 below would wrap around.
  if (size == 0) return 0;
  Environment& env = environment();
  unsigned const flags = data[0];
  std::istringstream lines(std::string(reinterpret_cast<char const*>(data + 1), size - 1));
  vnt::ads::Ad ad;
  std::string line;
  while (std::getline(lines, line)) {
    size_t const equals = line.find('=');
    // Splits at the first '=', so "a=b=c" gives "a" the value "b=c". Lines without '=' are
    // skipped, and a repeated key keeps its last value.
    if (equals != std::string::npos) ad.m_properties[line.substr(0, equals)] = line.substr(equals + 1);
  }
  auto content = ad.m_properties.find("content");
  std::string const contentType = vnt::ads::property(ad.m_properties, "contentType");
  if (content != ad.m_properties.end() && contentType != "vast" && contentType != "inline-rich-media") {
    content->second = "http://127.0.0.1:1/" + content->second;
  }
  // Example: a first byte of 41 is 32 + 8 + 1, which gives a renderer, a width of 320 with the
  // rest of the rectangle 0, and a show().
  if (flags & 1) {
    ad.m_renderer = [](std::string const&, std::string const&, std::vector<unsigned char> const&) { return true; };
  }
  ad.m_x = (flags & 2) ? 100 : 0;
  ad.m_y = (flags & 4) ? 50 : 0;
  ad.m_width = (flags & 8) ? 320 : 0;
  ad.m_height = (flags & 16) ? 50 : 0;

  NullListener listener;
  lang::Ptr<vnt::ads::View> view(vnt::ads::createView("fuzz", &listener, ad, *env.config, env.cache));
  // An ad the factory makes no view for is an ordinary result.
  if (!view) return 0;
  view->load(ad.m_properties);
  vnt::Application::update();
  if (flags & 32) {
    view->show();
    vnt::Application::update();
  }
  if (flags & 64) view->hide();
  // Loads the same ad again into the view that was reset, whatever state the steps above left it
  // in.
  if (flags & 128) {
    view->reset();
    view->load(ad.m_properties);
  }
  view->isVisible();
  view->isLoading();
  // Let go before the last update, so that work still pending runs with the view released. The
  // listener is declared earlier and is still there.
  view = nullptr;
  vnt::Application::update();
  return 0;
}
