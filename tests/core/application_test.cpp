/*
 * Checks the process-wide behaviour behind vnt::Application and vnt::Cloud: choosing and creating
 * the data folder, the clamped step of the update clock, turning log records into text lines,
 * lifecycle events and a few settings. Most of this is global state that outlives a test. The
 * folder fixture therefore swaps the folder source and puts the published path back, the clock
 * tests empty the event queue around their work, and the log bridge tests end by removing their
 * function. Results are read where they come out: folder modes, captured records, queued calls
 * that ran and events heard.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"
#include "core/CloudDetail.h"
#include "core/PlatformFolders.h"
#include "io/FolderRoots.h"
#include "lang/Event.h"
#include "lang/Log.h"
#include "vnt/Application.h"
#include "vnt/Cloud.h"
#include "vnt/payment/PaymentProviderListener.h"

namespace {

// ---------------------------------------------------------------- data folder

TEST(DataFolder, ChoiceFollowsNamesDefaultsAndAbsolutePath) {
  // Two support folders are offered, and the rows expect only the first to be used.
  vnt::detail::PlatformFolders const platform{"game", {"/home/u/.local/share", "/second"}};
  // With two names the path is support folder, program name, publisher, product, and an empty name
  // takes its default: "" and "Rally" give .../game/Velko/Rally. A single string is an absolute
  // path, used without any of those parts, even when relative. An empty one falls back to both
  // default names.
  struct Case {
    vnt::Cloud::AppMetaData data;
    std::string folder;
  } const cases[] = {
      {vnt::Cloud::AppMetaData("", ""), "/home/u/.local/share/game/Velko/Quillet"},
      {vnt::Cloud::AppMetaData("Acme", ""), "/home/u/.local/share/game/Acme/Quillet"},
      {vnt::Cloud::AppMetaData("", "Rally"), "/home/u/.local/share/game/Velko/Rally"},
      {vnt::Cloud::AppMetaData("Acme", "Rally"), "/home/u/.local/share/game/Acme/Rally"},
      {vnt::Cloud::AppMetaData(std::string("")), "/home/u/.local/share/game/Velko/Quillet"},
      {vnt::Cloud::AppMetaData(std::string("/data/x/")), "/data/x/"},  // exactly as given
      {vnt::Cloud::AppMetaData(std::string("rel/dir")), "rel/dir"},
  };
  for (Case const& c : cases) {
    std::string folder;
    ASSERT_TRUE(vnt::detail::chooseDataFolder(c.data, platform, folder));
    EXPECT_EQ(c.folder, folder) << c.data.publisherName << "|" << c.data.productName << "|" << c.data.absolutePath;
  }
  // Filled beforehand to show that a refused choice leaves the output alone. Without a support
  // folder the choice fails even for an absolute path.
  std::string folder = "unchanged";
  EXPECT_FALSE(vnt::detail::chooseDataFolder(vnt::Cloud::AppMetaData("/abs"), {"game", {}}, folder));
  EXPECT_EQ("unchanged", folder);
  ASSERT_TRUE(vnt::detail::chooseDataFolder(vnt::Cloud::AppMetaData("", ""), {"", {"/s/"}}, folder));
  EXPECT_EQ("/s/Velko/Quillet", folder);  // no program name: no component for it
}

// A temporary home standing in for the user's application-support folder.
class TemporaryHome : public ::testing::Test {
 protected:
  // Static because the folder source is a plain function pointer: folders() has no access to the
  // fixture object and can only reach the running test's home this way.
  static std::string& support() {
    static std::string s_support;
    return s_support;
  }
  static vnt::detail::PlatformFolders folders() { return {"game", {support()}}; }
  static vnt::detail::PlatformFolders noFolders() { return {"game", {}}; }

  // The earlier published path is read before a test can replace it. The reset is needed because
  // the choice is made once per process; without it, initialize() would only log after an earlier
  // test had chosen a folder.
  void SetUp() override {
    m_folder.reset(new testsupport::TempFolder());
    m_home = m_folder->path();
    support() = m_home + "/.local/share";
    m_previousAppdata = io::detail::appdataPath();
    vnt::detail::setPlatformFoldersSource(&folders);
    vnt::detail::resetDataFolderChoice();
  }
  // The temporary folder is let go last, when the published path no longer points into it.
  void TearDown() override {
    vnt::detail::setPlatformFoldersSource(nullptr);
    vnt::detail::resetDataFolderChoice();
    io::detail::setAppdataPath(m_previousAppdata);
    m_folder.reset();
  }

  // Returns 0 for a missing path or one that is not a folder, so a test can expect 0 to show that
  // nothing was created. The mask keeps the setuid, setgid and sticky bits, so comparing with 0700
  // also requires those to be clear.
  static mode_t modeOf(std::string const& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return st.st_mode & 07777;
  }

  std::unique_ptr<testsupport::TempFolder> m_folder;
  std::string m_home;
  std::string m_previousAppdata;
};

TEST_F(TemporaryHome, FirstInitializeCreatesAndPublishesThePrivateFolderLaterCallsOnlyLog) {
  testsupport::LogCapture log;
  vnt::Application::initialize("Acme", "");
  std::string const expected = support() + "/game/Acme/Quillet";
  EXPECT_EQ(expected, io::detail::appdataPath());
  EXPECT_EQ(0700u, modeOf(expected));
  // Folders created on the way are private too, not just the last one.
  EXPECT_EQ(0700u, modeOf(support() + "/game"));

  vnt::Application::initialize("Other", "Name");
  vnt::Application::initializeWithPath(m_home + "/elsewhere");
  EXPECT_EQ(expected, io::detail::appdataPath());
  EXPECT_EQ(0u, modeOf(support() + "/game/Other"));
  EXPECT_EQ(0u, modeOf(m_home + "/elsewhere"));

  auto lines = log.startingWith("initDefaultPaths - ");
  // One record for each call, including the two that changed nothing.
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("initDefaultPaths - publisherName :Acme, productName :, absolutePath :", lines[0].message);
  EXPECT_EQ(lang::log::PRIORITY_INFO, lines[0].priority);
  EXPECT_EQ("", lines[0].tag);
  EXPECT_EQ("initDefaultPaths - publisherName :Other, productName :Name, absolutePath :", lines[1].message);
}

TEST_F(TemporaryHome, AbsolutePathIsPublishedExactlyAndCreatedWithParents) {
  std::string const path = m_home + "/a/b/c";
  vnt::Application::initializeWithPath(path);
  EXPECT_EQ(path, io::detail::appdataPath());
  EXPECT_EQ(0700u, modeOf(path));
  EXPECT_EQ(0700u, modeOf(m_home + "/a"));
}

TEST_F(TemporaryHome, WithoutSupportFolderNothingIsPublishedAndNoRetry) {
  vnt::detail::setPlatformFoldersSource(&noFolders);
  vnt::Application::initializeWithPath(m_home + "/x");
  EXPECT_EQ(m_previousAppdata, io::detail::appdataPath());
  // The failed first call counts as the one choice. Although a usable support folder is back,
  // initialize() publishes and creates nothing.
  vnt::detail::setPlatformFoldersSource(&folders);
  vnt::Application::initialize();
  EXPECT_EQ(m_previousAppdata, io::detail::appdataPath());
  EXPECT_EQ(0u, modeOf(m_home + "/x"));
  EXPECT_EQ(0u, modeOf(support()));
}

TEST(PlatformFolders, HomeComesFromThePasswordDatabaseAndNameFromTheProgram) {
  // The expected home is read from the account's entry, not from the HOME variable. The slash is
  // added only when missing, so a home of "/" gives "/.local/share" without a doubled slash.
  struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(nullptr, entry);
  std::string home = entry->pw_dir;
  if (home.back() != '/') home += '/';
  std::vector<std::string> folders = vnt::platform::applicationSupportFolders();
  ASSERT_EQ(1u, folders.size());
  EXPECT_EQ(home + ".local/share", folders[0]);
  EXPECT_EQ("core_test", vnt::platform::bundleIdentifier());
}

// ---------------------------------------------------------------- update clock

// Whether a call queued with each delay runs in the next update.
std::vector<bool> probe(testsupport::FakeClock& clock, int64_t frameMs, std::vector<float> const& delays) {
  // Clearing first keeps calls left by earlier tests out of the result. Clearing again at the end
  // drops calls whose delay was not reached, which could otherwise run in a later probe.
  lang::event::clearEvents();
  // Sized before the calls are queued. Each call captures the vector and an index, since an
  // element of std::vector<bool> cannot be bound to a bool reference.
  std::vector<bool> ran(delays.size(), false);
  for (size_t i = 0; i < delays.size(); ++i)
    lang::event::postDelay(delays[i], lang::event::RUN, lang::event::RunFunction([&ran, i] { ran[i] = true; }));
  clock.frame(frameMs);
  lang::event::clearEvents();
  return ran;
}

TEST(UpdateClock, StepIsClampedBetweenZeroAndTwoTenths) {
  testsupport::FakeClock clock;
  vnt::detail::resetUpdateClock();  // as at load: the first update measures the whole uptime
  // Each pair of delays brackets the step: 0.2 runs and 0.2001 does not, so the step was at least
  // 0.2 but below 0.2001 seconds.
  EXPECT_EQ((std::vector<bool>{true, false}), probe(clock, 0, {0.2f, 0.2001f}));
  EXPECT_EQ((std::vector<bool>{true, false}), probe(clock, 50, {0.05f, 0.0501f}));
  // 3000 ms would be a step of 3 seconds, but the upper limit cuts it to 0.2.
  EXPECT_EQ((std::vector<bool>{true, false}), probe(clock, 3000, {0.2f, 0.2001f}));
  EXPECT_EQ((std::vector<bool>{true, false}), probe(clock, -10, {0.0f, 0.0001f}));  // never negative

  clock.advance(10000);
  vnt::Application::activate();  // restarts the clock: no long step after a suspension
  // The 10 seconds before activate() are not counted. Had the clock not restarted, the step would
  // have been 0.2 and the 0.0001 call would have run as well.
  EXPECT_EQ((std::vector<bool>{true, false}), probe(clock, 0, {0.0f, 0.0001f}));
}

TEST(UpdateClock, RealClockFirstUpdateAfterActivateIsAlmostZero) {
  lang::event::clearEvents();
  bool ran = false;
  vnt::Application::activate();
  // The delay lies below the 0.2 limit on purpose. With a delay above it, the call would not run
  // even if activate() failed to restart the clock.
  lang::event::postDelay(0.15f, lang::event::RUN, lang::event::RunFunction([&ran] { ran = true; }));
  vnt::Application::update();  // well under 150 ms after activate, even on a loaded machine
  EXPECT_FALSE(ran);
  lang::event::clearEvents();
}

TEST(UpdateClock, UpdateFromInsideUpdateIsRefusedWithAnErrorRecord) {
  lang::event::clearEvents();
  testsupport::LogCapture log;
  int inner = 0;
  // The counter is raised after the nested update returns, so 1 shows both that the queued
  // function carried on and that it was not run a second time by the nested call.
  lang::event::post(lang::event::RUN, lang::event::RunFunction([&inner] {
    vnt::Application::update();  // refused: the running pass goes on
    ++inner;
  }));
  vnt::Application::update();
  EXPECT_EQ(1, inner);
  auto const refused = log.startingWith("vnt::Application::update called from inside update");
  ASSERT_EQ(1u, refused.size());
  EXPECT_EQ(lang::log::PRIORITY_ERROR, refused[0].priority);
  vnt::Application::update();  // and the next frame runs normally
  lang::event::clearEvents();
}

// ---------------------------------------------------------------- log bridge

std::mutex s_linesMutex;
// Shared by the two functions below, which both hold the mutex, so a record logged on another
// thread cannot race with a test reading the lines.
std::vector<std::string> s_lines;

// A free function, as setLogger is given a function pointer. The text is copied into a string, so
// the pointer is not kept after the call.
void collectLine(char const* line) {
  std::lock_guard<std::mutex> lock(s_linesMutex);
  s_lines.push_back(line);
}

// Swapping hands over the collected lines and leaves the list empty in one locked step, so no line
// is lost or returned twice. The tests also call it up front to drop earlier lines.
std::vector<std::string> takeLines() {
  std::lock_guard<std::mutex> lock(s_linesMutex);
  std::vector<std::string> lines;
  lines.swap(s_lines);
  return lines;
}

TEST(LogBridge, RecordsBecomeLinesOfThreeShapes) {
  vnt::Application::setLogger(&collectLine);
  takeLines();
  LANG_LOG("", lang::log::PRIORITY_ERROR, "no tag %d", 1);
  LANG_LOG("Identity", lang::log::PRIORITY_ERROR, "with tag");
  LANG_LOG("T", lang::log::PRIORITY_DEBUG, "debug");
  // With a null second argument the line is the bare message: neither the warning priority nor the
  // tag "T" appears.
  lang::log::log("T", nullptr, "fn", 0, lang::log::PRIORITY_WARNING, "bare");
  // A priority without a name still gives a line, marked UNKNOWN.
  LANG_LOG("", 9, "odd");
  EXPECT_EQ((std::vector<std::string>{"[ERROR]: no tag 1\n", "[ERROR] (Identity): with tag\n", "[DEBUG] (T): debug\n",
                                      "bare\n", "[UNKNOWN]: odd\n"}),
            takeLines());
  vnt::Application::setLogger(nullptr);
}

TEST(LogBridge, LongMessageArrivesWhole) {
  vnt::Application::setLogger(&collectLine);
  takeLines();
  // Long enough to show up a fixed formatting buffer: a cut message would lose the "|end" that
  // follows the 12000 characters.
  std::string const message(12000, 'k');
  LANG_LOG("Big", lang::log::PRIORITY_INFO, "%s|end", message.c_str());
  std::vector<std::string> lines = takeLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("[INFO] (Big): " + message + "|end\n", lines[0]);
  vnt::Application::setLogger(nullptr);
}

TEST(LogBridge, NullFunctionStopsDeliveryAndAnotherReplacesIt) {
  vnt::Application::setLogger(&collectLine);
  // If every call added another bridge, the record "one" would arrive twice and the count below
  // would be 2.
  vnt::Application::setLogger(&collectLine);  // one bridge, registered once
  takeLines();
  LANG_LOG("", lang::log::PRIORITY_INFO, "one");
  EXPECT_EQ(1u, takeLines().size());
  vnt::Application::setLogger(nullptr);
  LANG_LOG("", lang::log::PRIORITY_INFO, "dropped");
  EXPECT_TRUE(takeLines().empty());
  vnt::Application::setLogger(&collectLine);
  LANG_LOG("", lang::log::PRIORITY_INFO, "again");
  EXPECT_EQ((std::vector<std::string>{"[INFO]: again\n"}), takeLines());
  vnt::Application::setLogger(nullptr);
}

TEST(ConsoleLogger, EnabledOnceAndDisabledQuietly) {
  vnt::Application::disableInternalLogger();  // none yet: nothing happens
  testing::internal::CaptureStdout();
  vnt::Application::enableInternalLogger();
  vnt::Application::enableInternalLogger();
  LANG_LOG("", lang::log::PRIORITY_INFO, "console-marker");
  vnt::Application::disableInternalLogger();
  vnt::Application::disableInternalLogger();
  LANG_LOG("", lang::log::PRIORITY_INFO, "after-marker");
  std::string const out = testing::internal::GetCapturedStdout();
  // Searching again from just past the first match proves that the record was printed exactly
  // once, although the logger was enabled twice.
  size_t first = out.find("console-marker");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, out.find("console-marker", first + 1));
  EXPECT_EQ(std::string::npos, out.find("after-marker"));
}

// ---------------------------------------------------------------- lifecycle and settings

TEST(Lifecycle, EventsAreRaisedSynchronously) {
  // One list for all listeners, so the final comparison checks order as well as content. No
  // update() runs before it, so an event that was merely queued would be missing.
  // overwriteServiceConfiguration adds no entry.
  std::vector<std::string> heard;
  auto a = lang::event::listen(vnt::Cloud::CIRRANT_ACTIVATE, [&] { heard.push_back("activate"); });
  auto s = lang::event::listen(vnt::Cloud::CIRRANT_SUSPEND, [&] { heard.push_back("suspend"); });
  auto d = lang::event::listen(vnt::Cloud::CIRRANT_DESTROY, [&] { heard.push_back("destroy"); });
  auto u = lang::event::listen(vnt::Cloud::CIRRANT_URL_OPENED, [&](std::string const& url) { heard.push_back(url); });
  auto p = lang::event::listen(vnt::payment::PaymentProviderListener::PAYMENT_CONTEXT,
                               [&](std::string const& context) { heard.push_back("ctx:" + context); });
  vnt::Application::activate();
  vnt::Application::suspend();
  vnt::Application::urlOpened("velko://open?x=1");
  vnt::Application::setPaymentContext("store-7");
  vnt::Application::destroy();
  vnt::Application::overwriteServiceConfiguration("svc", "key", {{"a", "b"}});
  EXPECT_EQ((std::vector<std::string>{"activate", "suspend", "velko://open?x=1", "ctx:store-7", "destroy"}), heard);
}

TEST(Lifecycle, GlobalEventsExistBeforeAnyListener) {
  int const ids[] = {vnt::Cloud::CIRRANT_ACTIVATE.id(), vnt::Cloud::CIRRANT_SUSPEND.id(),
                     vnt::Cloud::CIRRANT_DESTROY.id(), vnt::Cloud::CIRRANT_URL_OPENED.id(),
                     vnt::payment::PaymentProviderListener::PAYMENT_CONTEXT.id()};
  // Ids are read without calling listen() here, so they must not depend on a listener being
  // registered.
  for (int id : ids) EXPECT_GT(id, 0);
}

TEST(Settings, RequestTimeoutDefaultsAndConstants) {
  // Static so that the value is taken once per process: when the tests are repeated, this test has
  // already left 30000 behind. It also needs every test that runs earlier to leave the timeout
  // unset.
  static bool const s_fresh = vnt::Cloud::requestTimeout() == 0;  // no call yet in this process
  EXPECT_TRUE(s_fresh);
  // Zero and negative values select the default of 30000, while a positive value such as 1234 is
  // kept.
  vnt::Application::setRequestTimeout(0);
  EXPECT_EQ(30000, vnt::Cloud::requestTimeout());
  vnt::Application::setRequestTimeout(1234);
  EXPECT_EQ(1234, vnt::Cloud::requestTimeout());
  vnt::Cloud::setRequestTimeout(-5);
  EXPECT_EQ(30000, vnt::Cloud::requestTimeout());

  EXPECT_TRUE(vnt::Cloud::isEnabled());
  EXPECT_EQ("Apple", vnt::Cloud::getDistributionChannel());
  for (std::string const* server : {&vnt::Application::SERVER_PRODUCTION, &vnt::Application::SERVER_STAGING,
                                    &vnt::Application::SERVER_DEVELOPMENT}) {
    EXPECT_EQ(0u, server->find("https://")) << *server;
    EXPECT_GT(server->size(), 8u);
    EXPECT_NE('/', server->back());
    EXPECT_EQ(std::string::npos, server->find('/', 8)) << *server;
  }
}

// The rows hold the lowest enabled digit for each family: 3 for iPhone, 2 for iPad, 5 for iPod.
// "iPhone10,3" is read as 1 and so is not enabled. A bare prefix, another family or an empty model
// gives false.
TEST(WebViewPreload, OnlyTheCharacterAfterTheModelPrefixCounts) {
  struct Case {
    char const* model;
    bool enabled;
  } const cases[] = {
      {"iPhone3,1", true}, {"iPhone2,1", false}, {"iPhone10,3", false}, {"iPad2,5", true}, {"iPad1,1", false},
      {"iPod5,1", true},   {"iPod4,1", false},   {"iPhone", false},     {"MacBookPro11,1", false}, {"", false},
  };
  for (Case const& c : cases) EXPECT_EQ(c.enabled, vnt::detail::webViewPreloadRule(c.model)) << c.model;

  testsupport::LogCapture log;
  EXPECT_FALSE(vnt::Cloud::isWebViewPreloadEnabled());  // no handheld model on this platform
  auto lines = log.startingWith("isWebViewPreloadEnabled: ");
  // A single call writes two records; the outcome is in the second.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("CloudSdk", lines[0].tag);
  EXPECT_EQ("isWebViewPreloadEnabled: webview preload is not enabled for this model\n", lines[1].message);
}

}  // namespace
