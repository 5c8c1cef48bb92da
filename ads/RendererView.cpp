/*
 * Downloads a banner's content through a private cache and passes the bytes to the game's
 * renderer. load records the address and starts the request; the cache's downloadFinished event
 * leads to onDownloadFinished, which matches the address, reads the data and calls the renderer.
 * The listener gets READY once the renderer accepts the bytes, or FAILED when the download gives
 * none.
 */
#include "ads/RendererView.h"

#include <cstdio>

#include "ads/AdRequester.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "vnt/ContentCache.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "Ads/RendererView";
// 5 * 1024 * 1024 bytes, passed to each view's own cache.
unsigned long const CACHE_BYTES = 5242880;

std::string detectContentType(std::string const& path) {
  // Lower-cased first, so an extension such as "PNG" matches too.
  std::string const extension = lang::string::tolower(ContentCache::extensionFromUrl(path));
  if (extension == "png") return "image/png";
  // Renderers receive exactly this spelling for both extensions, so a game comparing types depends
  // on it.
  if (extension == "jpg" || extension == "jpeg") return "image/jpg";
  if (extension == "json") return "application/json";
  return "application/octet-stream";
}

bool keptInFolderName(unsigned char c, bool first) {
  if (c == '.') return !first;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

RendererView::RendererView(ViewListener* listener, Ads::RendererHandler const& renderer, std::string const& placement)
    : View(listener), m_renderer(renderer), m_placement(placement) {
  initCanHandler<RendererView>();
  m_contentCache = new ContentCache(cacheFolder(placement), CACHE_BYTES);
  std::string const userAgent = AdRequester::userAgent();
  if (!userAgent.empty()) m_contentCache->setHttpHeaders({userAgent});
  m_cacheLink = lang::event::listen(m_contentCache->downloadFinished,
                                    [this](std::string const& url, bool ok) { onDownloadFinished(url, ok); });
}

RendererView::~RendererView() = default;

bool RendererView::canHandle(Properties const& properties) {
  std::string const contentType = property(properties, "contentType");
  return property(properties, "type") == "ad" && property(properties, "adType") == "banner" &&
         (contentType == "image" || contentType == "rich-media");
}

// Works byte by byte: ".a/b" becomes "_2Ea_2Fb", while a dot after the first byte stays as it is.
std::string RendererView::cacheFolder(std::string const& placement) {
  std::string folder;
  for (size_t i = 0; i < placement.size(); ++i) {
    unsigned char const c = static_cast<unsigned char>(placement[i]);
    if (keptInFolderName(c, i == 0)) {
      folder += static_cast<char>(c);
    } else {
      // Room for the underscore, two digits and the closing null; the unsigned byte keeps %02X at
      // two digits for values above 127.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "_%02X", c);
      folder += escaped;
    }
  }
  return folder;
}

void RendererView::load(Properties const& properties) {
  auto const content = properties.find("content");
  // Without content the view keeps its previous address and flags.
  if (content == properties.end()) return;
  m_contentUrl = content->second;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "load(%s)", m_contentUrl.c_str());
  m_ready = false;
  m_loading = true;
  // Requested last, so the address and flags are already set should the finish event arrive during
  // this call.
  m_contentCache->requestData(m_contentUrl);
}

void RendererView::onDownloadFinished(std::string const& url, bool success) {
  // Drops the result of an earlier load whose address has since been replaced.
  if (url != m_contentUrl) return;
  std::string const contentType = detectContentType(m_contentCache->get(url));
  std::vector<unsigned char> const data = m_contentCache->getData(url);
  m_loading = false;
  // A download reported as successful but with no bytes counts as failed, so the renderer is not
  // called with empty data.
  m_ready = success && !data.empty();
  if (!m_ready) {
    signalStateChange(Ads::FAILED);
    return;
  }
  m_ready = m_renderer(m_placement, contentType, data);
  if (m_ready) signalStateChange(Ads::READY);
}

}  // namespace ads
}  // namespace vnt
