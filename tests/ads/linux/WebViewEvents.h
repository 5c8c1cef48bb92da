/*
 * Turns the callbacks of a web view into a list of short words, so that a test checks with one
 * comparison which events came and in what order.
 */
#pragma once

#include <string>
#include <vector>

#include "ads/WebView.h"

namespace adstest {

// Every event of a web view, in order, by name.
struct WebViewEvents : vnt::ads::WebView::Listener {
  void onWebViewPageLoaded(vnt::ads::WebView&, bool success) override {
    calls.push_back(success ? "loaded" : "load failed");
  }
  // The strings passed with link and track events are dropped: a test sees that the event came,
  // not what it carried.
  void onWebViewLinkClicked(vnt::ads::WebView&, std::string const&) override { calls.push_back("link"); }
  void onVelkoTrackEvent(vnt::ads::WebView&, std::string const&, std::string const&) override {
    calls.push_back("track");
  }
  void onWebViewExpanded(vnt::ads::WebView&) override { calls.push_back("expanded"); }
  void onWebViewCollapsed(vnt::ads::WebView&) override { calls.push_back("collapsed"); }
  void onWebViewHidden(vnt::ads::WebView&) override { calls.push_back("hidden"); }

  std::vector<std::string> calls;
};

}  // namespace adstest
