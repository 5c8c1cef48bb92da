// Built against the installed package with `pkg-config --cflags --libs vnt`: a web
// view on the display, drawn through the desktop module the library finds beside
// itself. Prints the path of the module it loaded, or "headless".

#include <cstdio>
#include <fstream>
#include <string>

#include "lang/Ptr.h"
#include "pf/WebView.h"
#include "vnt/Application.h"

int main() {
  if (!pf::WebView::isSupported()) {
    std::printf("headless\n");
    return 0;
  }
  lang::Ptr<pf::WebView> const view(new pf::WebView(10, 10, 200, 100, false));
  view->loadUrl("about:blank");
  view->show();
  for (int i = 0; i < 100; ++i) vnt::Application::update();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    size_t const at = line.find('/');
    if (at != std::string::npos && line.find("libvnt_desktop.so") != std::string::npos) {
      std::printf("%s\n", line.substr(at).c_str());
      return 0;
    }
  }
  std::fprintf(stderr, "a web view was made, but no desktop module is loaded\n");
  return 1;
}
