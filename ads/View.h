#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <map>
#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "vnt/Ads.h"

namespace vnt {

class ContentCache;

namespace ads {

class Config;
class View;
struct Ad;

// Where every ad view reports, synchronously, on the host's thread. Not owned by
// the views; outlives them.
class ViewListener {
 public:
  virtual void stateChanged(View* view, Ads::State state) = 0;
  // Pixels; (0, 0) when a banner left the screen.
  virtual void sizeChanged(View* view, int width, int height) = 0;
  // An empty id means the ad's "linkId".
  virtual void linkClicked(View* view, std::string const& linkId) = 0;
  virtual void linkClickedVideo(View* view, int percent, std::string const& linkId) = 0;
  // An empty id means the ad's "adId".
  virtual void adDisplayed(View* view, std::string const& adId) = 0;
  virtual void videoAdDisplayed(View* view, int percent, std::string const& adId) = 0;
  virtual void track3rdParty(View* view, std::string const& url) = 0;
  virtual void openUrlRequested(View* view, std::string const& url, bool embeddable) = 0;

 protected:
  ~ViewListener() = default;
};

// The view that loads and shows one kind of ad. Host's thread only: views are
// made, driven and destroyed there, and report there.
class View : public lang::Object {
 public:
  // The ad's server properties.
  typedef std::map<std::string, std::string> Properties;

  explicit View(ViewListener* listener) : m_listener(listener) {}
  View(View const&) = delete;
  View& operator=(View const&) = delete;

  // Starts preparing the ad; READY or FAILED follows.
  virtual void load(Properties const& properties) = 0;
  // True when the ad went on screen.
  virtual bool show() = 0;
  // True when the request was accepted.
  virtual bool hide() = 0;
  virtual bool isVisible() const = 0;
  // Forgets the loaded ad, so that the next load starts afresh.
  virtual void reset() = 0;
  virtual bool isLoading() const = 0;

  // The concrete class's canHandle; false for a view that bound none.
  bool canHandle(Properties const& properties) const { return m_canHandle && m_canHandle(properties); }

  void signalStateChange(Ads::State state) { m_listener->stateChanged(this, state); }
  void signalSizeChange(int width, int height) { m_listener->sizeChanged(this, width, height); }
  void signalImpression(std::string const& adId) { m_listener->adDisplayed(this, adId); }
  void signalImpressionVideo(int percent, std::string const& adId) { m_listener->videoAdDisplayed(this, percent, adId); }
  void signalClick(std::string const& linkId) { m_listener->linkClicked(this, linkId); }
  void signalClickVideo(int percent, std::string const& linkId) { m_listener->linkClickedVideo(this, percent, linkId); }
  void signalTracking(std::string const& url) { m_listener->track3rdParty(this, url); }
  void signalOpenUrl(std::string const& url, bool embeddable) { m_listener->openUrlRequested(this, url, embeddable); }

 protected:
  template <class T>
  void initCanHandler() {
    m_canHandle = &T::canHandle;
  }

 private:
  ViewListener* const m_listener;
  std::function<bool(Properties const&)> m_canHandle;
};

// The view for the placement's current ad (ad.m_properties): the game's renderer
// for a banner when the placement has one, else a web view, a video view or
// another network's view, in that order; null, with a log line, when none fits.
View* createView(std::string const& name, ViewListener* listener, Ad const& ad, Config const& config,
                 lang::Ptr<ContentCache> const& contentCache);

// The value of `key`, "" when absent.
std::string property(View::Properties const& properties, std::string const& key);

}  // namespace ads
}  // namespace vnt
