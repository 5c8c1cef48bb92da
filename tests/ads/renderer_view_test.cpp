// Banners the game draws: downloads, content types and the renderer's answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdsCloudFixture.h"
#include "ViewDoubles.h"
#include "ads/RendererView.h"
#include "lang/Ptr.h"
#include "vnt/ContentCache.h"

namespace {

using vnt::ads::RendererView;

// Adds a renderer that records what it is handed. The listener and the recorded calls belong to
// the fixture, so a view made here must not outlive it.
class RendererViewTest : public adstest::AdsCloudTest {
 protected:
  struct Rendered {
    std::string placement;
    std::string contentType;
    std::string bytes;
  };

  // accept is the renderer's answer for each call; the call is recorded whether it accepts or
  // refuses.
  lang::Ptr<RendererView> makeView(std::string const& placement, bool accept = true) {
    return lang::Ptr<RendererView>(new RendererView(
        &listener,
        [this, accept](std::string const& name, std::string const& type, std::vector<unsigned char> const& data) {
          rendered.push_back(Rendered{name, type, std::string(data.begin(), data.end())});
          return accept;
        },
        placement));
  }
  // Loads the content and pumps until the download is over.
  void loadAndWait(RendererView& view, std::string const& url) {
    view.load({{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}, {"content", url}});
    // Checked before pumping: a load that never started would satisfy the wait below at once and
    // look finished.
    EXPECT_TRUE(view.isLoading());
    EXPECT_TRUE(identitytest::pumpUntil([&view] { return !view.isLoading(); }));
  }

  adstest::RecordingViewListener listener;
  std::vector<Rendered> rendered;
};

TEST_F(RendererViewTest, RendererGetsTheBytesWithTheTypeOfTheirExtension) {
  struct Case {
    char const* file;
    char const* query;
    char const* contentType;
  };
  // Case does not matter for the extension, and jpeg and jpg share one type. With a query the URL
  // ends in size=large and not in .png, so the type falls back to application/octet-stream, as it
  // does for gif.
  Case const cases[] = {
      {"AD.PNG", "", "image/png"},       {"ad.jpeg", "", "image/jpg"},  {"ad.jpg", "", "image/jpg"},
      {"ad.json", "", "application/json"}, {"ad.gif", "", "application/octet-stream"},
      {"ad.png", "?size=large", "application/octet-stream"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.file + std::string(c.query));
    rendered.clear();
    std::string const url = m_cloud.putFile(c.file, std::string("bytes of ") + c.file) + c.query;
    lang::Ptr<RendererView> view = makeView("banner");
    loadAndWait(*view, url);
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0].placement, "banner");
    EXPECT_EQ(rendered[0].contentType, c.contentType);
    EXPECT_EQ(rendered[0].bytes, std::string("bytes of ") + c.file);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"state READY"}));
    // Show and hide are refused even when the view is ready, and it is never visible: the picture
    // is in the renderer's hands.
    EXPECT_FALSE(view->show());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->hide());
  }
}

TEST_F(RendererViewTest, FailedOrEmptyDownloadFailsAndARefusingRendererSignalsNothing) {
  lang::Ptr<RendererView> view = makeView("banner");
  // An empty body fails just like the missing file below, and the renderer is called for neither.
  loadAndWait(*view, m_cloud.putFile("empty.png", ""));
  loadAndWait(*view, m_cloud.url("/files/missing.png"));
  EXPECT_TRUE(rendered.empty());
  EXPECT_EQ(listener.take(), (std::vector<std::string>{"state FAILED", "state FAILED"}));

  lang::Ptr<RendererView> refusing = makeView("refusing", false);
  loadAndWait(*refusing, m_cloud.putFile("ad.png", "png"));
  // The bytes did reach the renderer, but its refusal leads to neither READY nor FAILED.
  EXPECT_EQ(rendered.size(), 1u);
  EXPECT_TRUE(listener.take().empty());

  // No "content": nothing starts.
  refusing->load({{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}});
  EXPECT_FALSE(refusing->isLoading());
}

TEST_F(RendererViewTest, EachPlacementDownloadsIntoAFolderOfItsOwnInsideTheCache) {
  struct Case {
    char const* placement;
    char const* folder;
  };
  // Letters, digits, dash, underscore and dot are kept here; other bytes become an underscore and
  // two hex digits, so a slash gives _2F and the two UTF-8 bytes of é give _C3_A9. A dot is
  // escaped only in first place, which turns ../up into the single folder name _2E._2Fup.
  for (Case const& c : {Case{"banner-1.top_A", "banner-1.top_A"}, Case{"a/b", "a_2Fb"}, Case{"../up", "_2E._2Fup"},
                        Case{".hidden", "_2Ehidden"}, Case{"x.", "x."}, Case{"caf\xC3\xA9", "caf_C3_A9"},
                        Case{"a b\\c", "a_20b_5Cc"}}) {
    EXPECT_EQ(RendererView::cacheFolder(c.placement), c.folder) << c.placement;
  }

  std::string const url = m_cloud.putFile("shared.png", "png");
  lang::Ptr<RendererView> first = makeView("first");
  lang::Ptr<RendererView> second = makeView("../second");
  loadAndWait(*first, url);
  loadAndWait(*second, url);
  EXPECT_EQ(rendered.size(), 2u);
  // Both views asked for the same URL, so two requests mean that the second did not find the first
  // one's file.
  EXPECT_EQ(m_cloud.requestsTo("GET", "/files/shared.png").size(), 2u);  // not shared
  vnt::ContentCache probe("probe", 1);
  EXPECT_TRUE(probe.isDirectoryCreated("first"));
  // The folder for ../second lies inside the cache under its escaped name, not beside it.
  EXPECT_TRUE(probe.isDirectoryCreated("_2E._2Fsecond"));
}

}  // namespace
