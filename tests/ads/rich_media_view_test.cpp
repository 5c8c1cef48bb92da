// Web and image ads in the ad web view: pages, displays, tracking, hiding.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewDoubles.h"
#include "ads/RichMediaView.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"

namespace {

using adstest::RecordingWebView;
using vnt::ads::RichMediaView;
using vnt::ads::View;

using Signals = std::vector<std::string>;

class RichMediaViewTest : public ::testing::Test {
 protected:
  // Fixes only the position, size and scale. The kind of ad comes from the properties loaded
  // later, so tests use this for interstitials as well.
  lang::Ptr<RichMediaView> banner(float scale = 1.0f) {
    return lang::Ptr<RichMediaView>(new RichMediaView(&listener, 10, 20, 640, 100, scale));
  }
  // Loads and reports the page loaded; the web view of the view.
  RecordingWebView& loadReady(RichMediaView& view, View::Properties const& properties) {
    view.load(properties);
    // The web view is created by the load, so the properties must have content and a content type;
    // without them there is none to fetch here.
    RecordingWebView& web = *adstest::ViewDoubles::lastWebView();
    web.pageLoaded(true);
    return web;
  }

  adstest::ViewDoubles doubles;
  adstest::RecordingViewListener listener;
};

// The smallest set of properties a load needs. Callers add link, track, standard and the rest to
// the map this returns.
View::Properties ad(char const* adType, char const* contentType, char const* content) {
  return {{"type", "ad"}, {"adType", adType}, {"contentType", contentType}, {"content", content}};
}

// Compares whole pages, so a change to a single character of the markup or style shows up here.
TEST_F(RichMediaViewTest, GoldenPagesAndImage) {
  EXPECT_EQ(RichMediaView::generateHtmlPage("<p>C</p>", false),
            "<html><head><style type=\"text/css\">html{margin:0;padding:0;border:0;}body{margin:0;padding:0;border:0;"
            "-webkit-user-select:none;-webkit-touch-callout:none;-webkit-tap-highlight-color: rgba(0,0,0,0);}</style>"
            "</head><body><p>C</p></body></html>");
  // With true, html and body fill the whole view and a table cell centres the content; with false,
  // the content stands directly in the body.
  EXPECT_EQ(RichMediaView::generateHtmlPage("<p>C</p>", true),
            "<html><head><style type=\"text/css\">html{height:100%;width:100%;margin:0;padding:0;border:0;}body{"
            "height:100%;width:100%;margin:0;padding:0;border:0;-webkit-user-select:none;-webkit-touch-callout:none;"
            "-webkit-tap-highlight-color: rgba(0,0,0,0);}</style></head><body><table style='height:100%;width:100%;"
            "margin:0;padding:0;border:0'><tr><td style='vertical-align:middle;text-align:center'><p>C</p></td></tr>"
            "</table></body></html>");
  EXPECT_EQ(vnt::ads::generateInlineImage("http://a/i.png", "http://a/go"),
            "<a href=\"http://a/go\" target=\"_blank\"><img src=\"http://a/i.png\"/></a>");
}

TEST_F(RichMediaViewTest, MraidIsAScriptTagWhoseSourceIsTheMraidScript) {
  struct Case {
    char const* content;
    bool mraid;
  };
  // The script name counts only inside an opening script tag, even an unfinished one or one that
  // follows another script. In the text of a script, in another tag or on its own it does not
  // count.
  for (Case const& c : {Case{"<script src=\"mraid.js\"></script>", true},
                        Case{"<script type=\"text/javascript\" src=\"http://x/mraid.js\"></script>", true},
                        Case{"<p>x</p><script src=\"mraid.js\"", true},
                        Case{"<script>a</script><script src='mraid.js'>", true}, Case{"<p>no script</p>", false},
                        Case{"<div>mraid.js</div>", false}, Case{"<script>load('mraid.js')</script>", false},
                        Case{"<script>a</script>mraid.js", false}, Case{"mraid.js", false},
                        Case{"<script src=\"x.js\">mraid.js</script>", false}}) {
    EXPECT_EQ(vnt::ads::isMraid(c.content), c.mraid) << c.content;
  }
}

TEST_F(RichMediaViewTest, EachContentGoesToTheWebViewInItsPage) {
  std::string const mraidTag = "<script src=\"mraid.js\"></script>";
  struct Case {
    char const* name;
    View::Properties properties;
    std::string call;  // "loadHTML <page>" or "load <url>"
  };
  // Takes the map by value, so the shared properties stay as they are and each case gets its own
  // copy.
  auto withStandard = [](View::Properties p, char const* standard) {
    p["richMediaStandard"] = standard;
    return p;
  };
  View::Properties image = ad("banner", "image", "http://a/i.png");
  image["link"] = "http://a/go";
  View::Properties imageInterstitial = image;
  imageInterstitial["adType"] = "interstitial";
  // An interstitial normally gets the centred page. It gets the plain one only if the standard is
  // mraid and the content also loads the script; either one alone is not enough, as the case
  // without the script shows. Rich media has no page built for it: its URL is loaded directly.
  Case const cases[] = {
      {"inline interstitial, html", ad("interstitial", "inline-rich-media", "<b>x</b>"),
       "loadHTML " + RichMediaView::generateHtmlPage("<b>x</b>", true)},
      {"inline banner, html", ad("banner", "inline-rich-media", "<b>x</b>"),
       "loadHTML " + RichMediaView::generateHtmlPage("<b>x</b>", false)},
      {"inline interstitial, mraid loading its script",
       withStandard(ad("interstitial", "inline-rich-media", mraidTag.c_str()), "mraid"),
       "loadHTML " + RichMediaView::generateHtmlPage(mraidTag, false)},
      {"inline interstitial, mraid without the script",
       withStandard(ad("interstitial", "inline-rich-media", "<b>x</b>"), "mraid"),
       "loadHTML " + RichMediaView::generateHtmlPage("<b>x</b>", true)},
      {"image banner", image,
       "loadHTML " + RichMediaView::generateHtmlPage(vnt::ads::generateInlineImage("http://a/i.png", "http://a/go"), false)},
      {"image interstitial", imageInterstitial,
       "loadHTML " + RichMediaView::generateHtmlPage(vnt::ads::generateInlineImage("http://a/i.png", "http://a/go"), true)},
      {"rich media", ad("expandable", "rich-media", "http://a/page.html"), "load http://a/page.html"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    lang::Ptr<RichMediaView> view = banner();
    view->load(c.properties);
    RecordingWebView& web = *adstest::ViewDoubles::lastWebView();
    // For HTML the recorded page is compared. Otherwise the last call must be the load, which also
    // checks that the view configures the web view before it loads.
    std::string const loaded = web.called("loadHTML") ? "loadHTML " + web.page : web.calls.back();
    EXPECT_EQ(loaded, c.call);
    auto const standard = c.properties.find("richMediaStandard");
    // Without a richMediaStandard property the web view is told html.
    EXPECT_TRUE(web.called("standard " + (standard == c.properties.end() ? std::string("html") : standard->second)));
    // Handing over the content does not end the load; that takes the web view's report of the
    // page.
    EXPECT_TRUE(view->isLoading());
  }
  // Without content or content type nothing starts.
  lang::Ptr<RichMediaView> view = banner();
  view->load(ad("banner", "", "http://a/page.html"));
  view->load(ad("banner", "rich-media", ""));
  // Also shows that the web views of the loop above went away together with their views.
  EXPECT_TRUE(adstest::ViewDoubles::webViews().empty());
  EXPECT_FALSE(view->isLoading());
}

TEST_F(RichMediaViewTest, TrackedBannerReportsSizesImpressionsClicksAndTheirLinks) {
  lang::Ptr<RichMediaView> view = banner();
  View::Properties properties = ad("banner", "rich-media", "http://a/page.html");
  properties["track"] = "true";
  // The key named other holds a number and not a list, and nothing in the signals below comes from
  // it.
  properties["trackingLinks"] = R"({"impression":["http://t/i1","http://t/i2"],"click":["http://t/c1"],"other":1})";
  RecordingWebView& web = loadReady(*view, properties);
  EXPECT_EQ(listener.take(), (Signals{"state READY"}));
  web.pageLoaded(true);  // a second report is ignored
  EXPECT_TRUE(listener.take().empty());

  ASSERT_TRUE(view->show());
  EXPECT_TRUE(web.called("show"));
  // The size comes before the state, and one impression requests each of its links in the order
  // listed.
  EXPECT_EQ(listener.take(),
            (Signals{"size 640x100", "state SHOWN", "impression ", "track http://t/i1", "track http://t/i2"}));
  EXPECT_FALSE(view->show());  // already visible
  web.linkClicked("");
  web.linkClicked("http://a/go");
  // The two clicks, one of them with an empty link, give one click signal, one tracking request
  // and one open between them.
  EXPECT_EQ(listener.take(), (Signals{"click ", "track http://t/c1", "open http://a/go"}));
  web.expanded();
  // Events from the page itself carry an id and are passed on without requesting the tracking
  // links again. An event of another kind, such as view, is dropped.
  web.trackEvent("impression", "I7");
  web.trackEvent("click", "L7");
  web.trackEvent("view", "V7");
  EXPECT_EQ(listener.take(), (Signals{"state EXPANDED", "impression I7", "click L7"}));

  // A hide only asks the web view to go. The HIDDEN signal and the zero size wait for its own
  // report, which comes next.
  EXPECT_TRUE(view->hide());
  EXPECT_EQ(web.calls.back(), "hide animated");
  web.hidden();
  EXPECT_EQ(listener.take(), (Signals{"state HIDDEN", "size 0x0"}));
  web.expanded();  // not visible: nothing
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(RichMediaViewTest, UntrackedInterstitialRaisesNoImpressionOrClickButOpensTheLink) {
  lang::Ptr<RichMediaView> view = banner();
  View::Properties properties = ad("interstitial", "rich-media", "http://a/page.html");
  // The links are given but track is not set, so they must stay unused.
  properties["trackingLinks"] = R"({"impression":["http://t/i1"],"click":["http://t/c1"]})";
  RecordingWebView& web = loadReady(*view, properties);
  listener.take();
  ASSERT_TRUE(view->show());
  // An interstitial reports no size, unlike the banner in the test before.
  EXPECT_EQ(listener.take(), (Signals{"state SHOWN"}));
  web.linkClicked("http://a/go");
  // This is the plain hide, not the animated one that a call to the view's own hide sends.
  EXPECT_EQ(web.calls.back(), "hide");  // an interstitial closes on a click
  // The link opens even though no click is signalled.
  EXPECT_EQ(listener.take(), (Signals{"open http://a/go"}));
  web.hidden();
  EXPECT_EQ(listener.take(), (Signals{"state HIDDEN"}));
}

TEST_F(RichMediaViewTest, DisplayLimitRefusesTheThirdShowAndTheLastHideResets) {
  lang::Ptr<RichMediaView> view = banner();
  View::Properties properties = ad("banner", "rich-media", "http://a/page.html");
  // The limit is passed as text, like the other properties.
  properties["adDisplayTimes"] = "2";
  RecordingWebView& web = loadReady(*view, properties);
  ASSERT_TRUE(view->show());
  web.hidden();
  ASSERT_TRUE(view->show());
  // The second show reuses the web view of the first; no new page is loaded.
  EXPECT_EQ(adstest::ViewDoubles::webViews().size(), 1u);
  web.hidden();  // the second: the view resets and drops its web view
  // The reference web belongs to the view that was just dropped, so it must not be used from here
  // on.
  EXPECT_TRUE(adstest::ViewDoubles::webViews().empty());
  // After the reset nothing is loaded, so a third show has nothing to present.
  EXPECT_FALSE(view->show());
  listener.take();

  // Loaded again, it shows again.
  loadReady(*view, properties);
  // A new load also starts a new count of displays.
  EXPECT_TRUE(view->show());
}

TEST_F(RichMediaViewTest, HideDependsOnTheKindOfAd) {
  struct Case {
    char const* adType;
    char const* contentType;
    bool accepted;
  };
  // An interstitial showing rich media, linked or inline, refuses a hide from outside, while an
  // image interstitial accepts it. A banner and an expandable ad accept it whatever their content.
  for (Case const& c : {Case{"interstitial", "rich-media", false}, Case{"interstitial", "inline-rich-media", false},
                        Case{"interstitial", "image", true}, Case{"banner", "rich-media", true},
                        Case{"expandable", "inline-rich-media", true}}) {
    SCOPED_TRACE(std::string(c.adType) + " " + c.contentType);
    lang::Ptr<RichMediaView> view = banner();
    RecordingWebView& web = loadReady(*view, ad(c.adType, c.contentType, "http://a/x"));
    // The result tells whether this kind of ad may be hidden, not whether anything was: before the
    // show it is already true for the accepted kinds, yet no call reaches the web view.
    EXPECT_EQ(view->hide(), c.accepted);  // not visible yet: nothing to hide
    EXPECT_FALSE(web.called("hide animated"));
    ASSERT_TRUE(view->show());
    EXPECT_EQ(view->hide(), c.accepted);
    EXPECT_EQ(web.called("hide animated"), c.accepted);
    EXPECT_TRUE(view->isVisible());  // until the web view reports it hidden
  }
}

TEST_F(RichMediaViewTest, GeometryAndScaleGoOnlyToBannersAndOnlyAScaleOtherThanOne) {
  lang::Ptr<RichMediaView> plain = banner(1.0f);
  plain->load(ad("banner", "rich-media", "http://a/x"));
  // Index 0 matters: the geometry is set before the page is loaded.
  EXPECT_EQ(adstest::ViewDoubles::lastWebView()->calls[0], "geometry 10,20,640,100");
  // A scale of exactly 1 is left out, not sent as a harmless value.
  EXPECT_FALSE(adstest::ViewDoubles::lastWebView()->called("scale 1"));
  lang::Ptr<RichMediaView> scaled = banner(0.5f);
  scaled->load(ad("banner", "rich-media", "http://a/x"));
  EXPECT_TRUE(adstest::ViewDoubles::lastWebView()->called("scale 0.5"));
  lang::Ptr<RichMediaView> interstitial = banner(0.5f);
  interstitial->load(ad("interstitial", "rich-media", "http://a/x"));
  // The interstitial was given the same rectangle and a scale of 0.5, so a missing call is due to
  // its kind and not to its values. Comparing the first characters matches the call with whatever
  // arguments it has.
  for (std::string const& call : adstest::ViewDoubles::lastWebView()->calls) {
    EXPECT_NE(call.compare(0, 8, "geometry"), 0);
    EXPECT_NE(call.compare(0, 5, "scale"), 0);
  }
}

TEST_F(RichMediaViewTest, FailedPageFailsAndBadTrackingLinksAreLoggedKeepingThoseRead) {
  lang::Ptr<RichMediaView> view = banner();
  view->load(ad("banner", "rich-media", "http://a/x"));
  adstest::ViewDoubles::lastWebView()->pageLoaded(false);
  EXPECT_EQ(listener.take(), (Signals{"state FAILED"}));
  // A failed page leaves nothing to show, so the show is refused just as before a load.
  EXPECT_FALSE(view->show());

  testsupport::LogCapture log;
  View::Properties properties = ad("banner", "rich-media", "http://a/x");
  properties["track"] = "true";
  // The second entry is a number. Reading stops there with one logged error, and the link read
  // before it stays in use.
  properties["trackingLinks"] = R"({"impression":["http://t/i1",5]})";
  properties["uiProperties"] = R"({"animation":"fade"})";
  RecordingWebView& web = loadReady(*view, properties);
  // The properties reach the web view as the same text; the view does not rewrite them.
  EXPECT_TRUE(web.called(R"(ui {"animation":"fade"})"));
  EXPECT_EQ(log.startingWith("Error parsing tracking links: ").size(), 1u);
  listener.take();
  ASSERT_TRUE(view->show());
  // The impression requests only the first link, and the broken list prevents neither the show nor
  // the tracking.
  EXPECT_EQ(listener.take(), (Signals{"size 640x100", "state SHOWN", "impression ", "track http://t/i1"}));
}

}  // namespace
