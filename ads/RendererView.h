#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "ads/View.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Ads.h"

namespace vnt {

class ContentCache;

namespace ads {

// Banners the game draws itself: downloads the ad's "content" into memory through
// a content cache of its own (a folder named after the placement) and hands the
// bytes with their content type to the game's renderer. Never on screen itself.
class RendererView : public View {
 public:
  RendererView(ViewListener* listener, Ads::RendererHandler const& renderer, std::string const& placement);
  ~RendererView() override;

  // "type" "ad", "adType" "banner", "contentType" "image" or "rich-media".
  static bool canHandle(Properties const& properties);
  // The cache folder of a placement: its name when made of [A-Za-z0-9._-] and not
  // starting with "."; any other byte (and a leading ".") becomes "_" and two
  // hexadecimal digits, so that no name leaves the cache root.
  static std::string cacheFolder(std::string const& placement);

  void load(Properties const& properties) override;
  bool show() override { return false; }
  bool hide() override { return false; }
  bool isVisible() const override { return false; }
  void reset() override { m_ready = false; }
  bool isLoading() const override { return m_loading; }

 private:
  void onDownloadFinished(std::string const& url, bool success);

  bool m_ready = false;
  bool m_loading = false;
  Ads::RendererHandler const m_renderer;
  std::string const m_placement;
  std::string m_contentUrl;
  lang::Ptr<lang::event::Link> m_cacheLink;
  lang::Ptr<ContentCache> m_contentCache;
};

}  // namespace ads
}  // namespace vnt
