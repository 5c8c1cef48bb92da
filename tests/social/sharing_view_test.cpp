/*
 * Checks the sharing view through the log: records tagged SOCIAL_NETWORK are turned into strings,
 * and the tests compare the whole list, in order, with what opening the view, setting callbacks
 * and closing it should write. Callbacks are counted to show that none is run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "vnt/Application.h"
#include "vnt/SocialSharingView.h"

namespace {

using vnt::Social;
using vnt::SocialSharingView;

// Puts the priority before the text, so one comparison covers both: priority 4 with "set callback"
// gives "4 set callback".
std::vector<std::string> sharingLines(testsupport::LogCapture const& log) {
  std::vector<std::string> lines;
  for (testsupport::LogCapture::Record const& r : log.records())
    if (r.tag == "SOCIAL_NETWORK") lines.push_back(std::to_string(r.priority) + " " + r.message);
  return lines;
}

TEST(SocialSharingViewTest, DesktopViewOnlyLogsAndNeverCallsBack) {
  Social::SharingRequest request;
  request.type = 1;
  request.title = "A video";
  request.link = "https://example.invalid/v/1";
  int calls = 0;
  testsupport::LogCapture log;
  {
    SocialSharingView view(0, 0, 320, 240, request);
    view.setSharingCallback([&] { ++calls; }, [&](std::vector<Social::SharingResponse> const&) { ++calls; });
    view.setSharingCallback([&] { ++calls; }, [&](std::vector<Social::SharingResponse> const&) { ++calls; });
    for (int i = 0; i < 3; ++i) vnt::Application::update();
  }
  // One more update after the view is gone would run a callback that had been left queued.
  vnt::Application::update();
  EXPECT_EQ(0, calls);
  EXPECT_EQ((std::vector<std::string>{"4 open sharing view...", "4 set callback", "4 set callback",
                                      "4 close sharing view..."}),
            sharingLines(log));
}

TEST(SocialSharingViewTest, ViewWithoutCallbacksLogsOpenAndClose) {
  testsupport::LogCapture log;
  { SocialSharingView view(10, 20, 1, 1, Social::SharingRequest()); }
  EXPECT_EQ((std::vector<std::string>{"4 open sharing view...", "4 close sharing view..."}), sharingLines(log));
}

}  // namespace
