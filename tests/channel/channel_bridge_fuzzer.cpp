// Arbitrary call texts to every payload reader of the page bridge, and to a
// ChannelWebView over the scripted web view: as a page call, as page addresses
// and as the arguments of the calls into the page.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "ScriptedConfiguration.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelWebView.h"
#include "channel/ChannelWebViewListener.h"
#include "lang/Ptr.h"
#include "support/ScriptedWebView.h"

namespace {

using channel::ChannelWebView;

void readAll(std::string const& text) {
  ChannelWebView::onPlaySound(text);
  ChannelWebView::onLogDebug(text);
  ChannelWebView::onSetCurrentChannel(text);
  ChannelWebView::channelName(text);
  std::string name;
  std::map<std::string, std::string> params;
  ChannelWebView::onLogEvent(text, name, params);
  ChannelWebView::onOpenVideo(text);
  ChannelWebView::onShare(text);
}

// Reads every call it is given, as the channel screen does.
class ReadingListener : public channel::ChannelWebViewListener {
 public:
  void onWebViewPageLoaded(bool, std::string const&) override { ++loads; }
  int onWebViewLinkClicked(std::string const&) override { return 1; }
  void onWebViewCallFromJavaScript(std::string const& callText) override { readAll(callText); }

  int loads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const text(reinterpret_cast<char const*>(data), size);
  std::string const front = "https://cloud.test/channelfront/1.2/cinemaPanel";
  readAll(text);

  static ScriptedConfiguration configuration;
  static channel::ChannelConfig config(&configuration);
  static lang::Ptr<channel::ChannelModel> const model(new channel::ChannelModel(R"({"watchedVideos":{"a":{}}})"));

  testsupport::ScriptedWebViews views;
  ReadingListener listener;
  lang::Ptr<ChannelWebView> bridge(new ChannelWebView(0, 0, 1, 1, &listener));
  testsupport::ScriptedWebView& page = views.last();

  bridge->loadUrl(front);
  page.reportPageShown(front);
  page.reportCallFromPage(text);
  page.reportLinkClicked(text);
  bridge->onInitialized(&config, model, text, text, text);
  bridge->onVideoWatched(text, true);
  bridge->onAccessTokenUpdated(text);
  bridge->openChannel(text, text);
  bridge->openDefaultView(text);

  page.reportPageShown(text);  // the text as the address of the page shown
  page.reportCallFromPage(text);
  bridge->onAccessTokenUpdated(text);
  bridge->loadUrl(text);  // and as the channel's own address
  page.reportLoadStarted(text);
  page.reportCommitted(front);  // redirected
  page.reportCommitted(text);
  page.reportPageLoaded(true, text);
  page.reportCallFromPage(text);
  bridge->onInitialized(&config, model, text, text, text);

  bridge = nullptr;
  page.reportCallFromPage(text);
  return 0;
}
