// The channel core and the public channel over the test cloud and a scripted web
// view: opening, showing, closing and cancelling, the configuration fetch, the
// group rule, the switched-off channel, new-content checks, the stored model and
// destruction at awkward moments.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "channel/CirrantChannelEvents.h"
#include "io/AppDataInputStream.h"
#include "lang/EventQueue.h"
#include "pf/PlatformSeam.h"
#include "support/ChannelCoreFixture.h"
#include "support/TempFolder.h"
#include "support/ThrowingLog.h"
#include "vnt/Cloud.h"
#include "vnt/storage/LocalStorage.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using channel::ChannelCore;
using channeltest::ChannelFixture;
using channeltest::unixNow;
using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using Notices = std::vector<std::string>;

// In seconds: 12 * 3600, the wait between two checks for new content.
int64_t const HALF_DAY = 43200;

class ChannelCoreTest : public ChannelFixture {};

// Walks the status from NOT_OPENED over VIEW_LOADING to VIEW_CLOSED. The page visit and the
// notices are due when the page reports itself ready, not when the opening is asked for.
TEST_F(ChannelCoreTest, AnOpeningLoadsShowsAndCountsThePageVisit) {
  make();
  ASSERT_EQ(ChannelCore::NOT_OPENED, core().status());
  core().openChannelView("en_GB", 640, 480, "first", "menu", false, "client", "", "", "");
  ASSERT_TRUE(waitForPage());
  EXPECT_EQ(ChannelCore::VIEW_LOADING, core().status());
  EXPECT_TRUE(core().isChannelViewOpened());
  EXPECT_EQ(640, m_webViews.last().width);
  reportReady();
  // The order counts: the screen is reported as shown before the count of new content drops to 0.
  EXPECT_EQ((Notices{"shown", "count:0"}), m_heard.take());
  EXPECT_EQ(0, core().numOfNewContent());
  auto const visits = m_bus.named("Zintu_page_visited");
  ASSERT_EQ(1u, visits.size());
  EXPECT_EQ("menu", visits[0].parameters.at("entry_point"));
  // The opening named no group, and the visit is counted under the default one.
  EXPECT_EQ(channel::DEFAULT_CHANNEL_GROUP_ID, visits[0].parameters.at("group_Id"));

  // A second opening while the screen exists reuses it, with no new fetch.
  size_t const fetches = configurationRequests();
  open();
  // The existing view gets a second load. Waiting for two loads matters, because the first one is
  // still in the list and would satisfy a plain wait for a page.
  ASSERT_TRUE(pumpUntil([&] { return m_webViews.last().loads.size() >= 2; }));
  EXPECT_EQ(1u, m_webViews.views.size());
  EXPECT_EQ(ChannelCore::VIEW_LOADING, core().status());
  reportReady();
  EXPECT_EQ((Notices{"shown", "count:0"}), m_heard.take());
  EXPECT_EQ(fetches, configurationRequests());

  closeByPage();
  EXPECT_EQ((Notices{"closed"}), m_heard.take());
  EXPECT_EQ(ChannelCore::VIEW_CLOSED, core().status());
}

TEST_F(ChannelCoreTest, OnlyTheFirstOpeningStampsTheCheckTime) {
  make();
  // unixNow() is an assignable clock of the fixture, so the test can move time on without waiting.
  // The value is taken before the opening, which stamps the check time.
  int64_t const first = unixNow();
  show();
  closeByPage();
  // Another opening later: the count is 0 again but the check time stays.
  unixNow() = first + HALF_DAY;
  show();
  closeByPage();
  m_heard.take();
  // With the stamp still at the first opening, exactly 43200 seconds have passed and a check is
  // due. Had the second opening stamped too, the elapsed time would be 0 and this would return
  // false.
  EXPECT_TRUE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));
}

TEST_F(ChannelCoreTest, APageLoadedWhileInactiveIsShownAtActivation) {
  make();
  open();
  ASSERT_TRUE(waitForPage());
  core().activate(false);
  reportReady();
  EXPECT_EQ(ChannelCore::VIEW_LOADED, core().status());
  // Readiness alone clears the count, while the "shown" notice is held back until the core is
  // active.
  EXPECT_EQ((Notices{"count:0"}), m_heard.take());
  core().activate(true);
  EXPECT_EQ((Notices{"shown"}), m_heard.take());
  EXPECT_EQ(ChannelCore::VIEW_SHOWN, core().status());
  // The application's own events reach the core through the facade.
  vnt::Application::suspend();
  vnt::Application::activate();
  // The page has already been reported as shown, so going through suspend and activate again must
  // not repeat the notice.
  EXPECT_TRUE(m_heard.take().empty());
}

TEST_F(ChannelCoreTest, CloseWhileLoadingIsIgnoredAndCancelReportsAtOnce) {
  make();
  // Nothing is loading yet, so there is nothing to cancel and no notice is due.
  EXPECT_FALSE(core().cancelChannelViewLoading());
  open();
  ASSERT_TRUE(waitForPage());
  m_webViews.last().reportCallFromPage("Velko.Platform.Channel.close()");
  // The condition is never true, so this runs the event queue for a full second and gives a
  // wrongly accepted close the time to show itself.
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(ChannelCore::VIEW_LOADING, core().status());
  EXPECT_TRUE(m_heard.take().empty());

  EXPECT_TRUE(core().cancelChannelViewLoading());
  // No pumping comes between the call and this line: the notice is given inside the cancel call.
  EXPECT_EQ((Notices{"cancelled"}), m_heard.take());
  EXPECT_FALSE(core().isChannelViewOpened());
  EXPECT_EQ(ChannelCore::VIEW_CLOSED, core().status());
  EXPECT_EQ(1u, m_bus.named("Zintu_page_cancel").size());
  // A second cancel finds the view closed; it returns false and reports nothing.
  EXPECT_FALSE(core().cancelChannelViewLoading());
  EXPECT_TRUE(m_heard.take().empty());
}

TEST_F(ChannelCoreTest, AConfigurationFailureIsReportedOnceAndFetchedAgainNextTime) {
  make();
  // The answer has status 200 and fails in its body, so this covers the reading of the
  // configuration and not an HTTP error. The fault stays until it is cleared.
  m_cloud.inject(testcloud::Fault("GET", "/configuration/1.0/sessions/my").answer(200, "not json").always());
  open();
  ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }));
  // Lets a second notice arrive if there were one; without this the exact comparison below would
  // not prove that the failure is reported once.
  settle();
  EXPECT_EQ((Notices{"failed"}), m_heard.take());
  // The status falls back to where it began, which lets the next opening start with a new fetch.
  EXPECT_EQ(ChannelCore::NOT_OPENED, core().status());
  EXPECT_FALSE(core().isChannelViewOpened());

  m_cloud.clearFaults();
  size_t const fetches = configurationRequests();
  show();
  EXPECT_EQ(fetches + 1, configurationRequests());
}

TEST_F(ChannelCoreTest, AConfigurationFetchLeftByAnyExceptionIsStillReportedAsFailed) {
  // The throwingRecord is the start of the log record at which the log throws, so the row chooses
  // the point in the fetch where the exception leaves it.
  struct Row {
    char const* name;
    char const* reply;  // of the configuration service, or none for its default
    char const* throwingRecord;
    ThrowingLog::Kind thrown;
  };
  // The first row fails inside the handling of a failure: the bad reply is caught, and recording
  // it throws again. The second lets a good fetch be left by a type outside the std exceptions,
  // which a handler for std::exception alone would miss.
  Row const rows[] = {
      {"the failure's record throws", "not json", "Channel::openChannelView failed to load", ThrowingLog::LENGTH_ERROR},
      {"the fetch throws no std type", nullptr, "Channel::openChannelView configuration loaded",
       ThrowingLog::GAME_FAILURE},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    make();
    if (row.reply)
      m_cloud.inject(testcloud::Fault("GET", "/configuration/1.0/sessions/my").answer(200, row.reply).always());
    testsupport::ThrowingLog throwing(row.throwingRecord, row.thrown);
    open();
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }, std::chrono::seconds(10)));
    // Proves that the log really threw. If the record's text changed, the row could otherwise pass
    // without testing its exception.
    EXPECT_TRUE(pumpUntil([&] { return throwing.thrown(); }));
    settle();
    EXPECT_EQ((Notices{"failed"}), m_heard.take());
    EXPECT_EQ(ChannelCore::NOT_OPENED, core().status());
    // The second row needs the service's normal answer, so the first row's fault must not stay.
    m_cloud.clearFaults();
  }
}

TEST_F(ChannelCoreTest, TheGroupFollowsTheGamingSettings) {
  struct Row {
    char const* name;
    std::string gamingEnabled;
    std::string groupId;
    std::string opened;  // the group of the page visit; empty: no page
  };
  // With gaming on, a group other than "Games" falls back to the default one. With gaming off,
  // "Other" is kept; it then reads channel.gvc.enabled, which is "0", and the opening ends without
  // a page.
  std::vector<Row> const rows = {
      {"no group", "1", "", channel::DEFAULT_CHANNEL_GROUP_ID},
      {"the gaming group", "1", "Games", "Games"},
      {"another group, gaming on", "1", "Other", channel::DEFAULT_CHANNEL_GROUP_ID},
      {"another group, gaming off: kept, and switched off", "0", "Other", ""},
  };
  setting("channel.gvc.groupId", "Games");
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the channel is made, so that whatever it fetches already carries this row's
    // value.
    setting("channel.gvc.enabled", row.gamingEnabled);
    make();
    // Drops the events of earlier rows, as exactly one visit is expected below.
    m_bus.clear();
    testsupport::LogCapture log;
    open(row.groupId);
    if (row.opened.empty()) {
      // This ending gives the listener no notice, so the log record is the one sign that the
      // opening is over.
      ASSERT_TRUE(pumpUntil([&] {
        return !log.startingWith("Channel::openChannelView failed. Service is not available!").empty();
      }));
      EXPECT_FALSE(core().isChannelViewOpened());
      EXPECT_TRUE(m_heard.take().empty());
      continue;
    }
    ASSERT_TRUE(waitForPage());
    reportReady();
    auto const visits = m_bus.named("Zintu_page_visited");
    ASSERT_EQ(1u, visits.size());
    EXPECT_EQ(row.opened, visits[0].parameters.at("group_Id"));
    m_heard.take();
  }
}

// Points PATH at a folder whose "xdg-open" appends its argument to a file.
class StandInOpener {
 public:
  StandInOpener() : m_log(m_folder.path() + "/opened") {
    std::string const script = m_folder.path() + "/xdg-open";
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // before it is made executable. Each address is written with a newline after it, which the
    // expected texts include.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_log << "'\n";
    EXPECT_EQ(0, ::chmod(script.c_str(), 0700));
    char const* old = std::getenv("PATH");
    // Copied, because setenv may invalidate the pointer that getenv returned. PATH is then
    // replaced and not extended, so that a real xdg-open on the machine cannot be found.
    m_oldPath = old ? old : "";
    ::setenv("PATH", m_folder.path().c_str(), 1);
  }
  // Runs before the members are destroyed, so PATH stops naming the folder before the folder goes.
  ~StandInOpener() { ::setenv("PATH", m_oldPath.c_str(), 1); }
  // Gives an empty text while the file does not exist, which means that nothing has been opened.
  std::string opened() const {
    std::ifstream in(m_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Must stay declared before m_log, whose initializer uses the folder's path.
  testsupport::TempFolder m_folder;
  std::string m_log;
  std::string m_oldPath;
};

TEST_F(ChannelCoreTest, ASwitchedOffChannelOpensItsWebSiteOnlyWhenRedirected) {
  struct Row {
    char const* name;
    std::string redirect;
    std::string url;
    Notices heard;
    std::string opened;
  };
  // A redirect to something that is not a web address gives the same notices as a good one, but no
  // program is started for it. Without a redirect the listener hears nothing.
  std::vector<Row> const rows = {
      {"redirected", "1", "https://web.example.invalid/tv", {"count:0", "cancelled"},
       "https://web.example.invalid/tv\n"},
      {"redirected to no web address", "1", "file:///etc/passwd", {"count:0", "cancelled"}, ""},
      {"not redirected", "0", "https://web.example.invalid/tv", {}, ""},
  };
  // The openings below name no group, so the default group's plain key decides, not the gvc one.
  setting("channel.enabled", "0");
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    setting("channel.redirect_enabled", row.redirect);
    setting("channel.redirect_url", row.url);
    make();
    StandInOpener opener;
    testsupport::LogCapture log;
    open();
    // The rows end in two ways: the redirected ones with a notice, the other with a log record
    // alone. Waiting for just one of them would time out.
    ASSERT_TRUE(pumpUntil([&] {
      return !m_heard.notices.empty() || !log.startingWith("Channel::openChannelView failed.").empty();
    }));
    settle();
    EXPECT_EQ(row.heard, m_heard.take());
    EXPECT_EQ(ChannelCore::NOT_OPENED, core().status());
    EXPECT_FALSE(core().isChannelViewOpened());
    if (!row.opened.empty()) {
      // The opener is a process of its own and may write its file after the notices have been
      // heard, so the file is waited for.
      EXPECT_TRUE(pumpUntil([&] { return !opener.opened().empty(); }, std::chrono::seconds(10)));
      EXPECT_EQ(0, core().numOfNewContent());
    }
    EXPECT_EQ(row.opened, opener.opened());
  }
}

TEST_F(ChannelCoreTest, NewContentIsCheckedAtMostEveryTwelveHours) {
  make();
  testsupport::LogCapture log;
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));  // never opened
  EXPECT_EQ(1u, log.startingWith("Channel::updateNewContent: users haven't opened Channel yet").size());

  int64_t const stamped = unixNow();
  open();
  ASSERT_TRUE(waitForPage());
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_NOW));  // loading
  reportReady();
  // A reload may run as a script in the page or as a new load, so the sum of both is compared.
  size_t const reloads = m_webViews.last().scripts.size() + m_webViews.last().loads.size();
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_NOW));  // a screen: its page reloads
  EXPECT_GT(m_webViews.last().scripts.size() + m_webViews.last().loads.size(), reloads);
  closeByPage();
  m_heard.take();

  // The opening stamped the check time. At 43199 seconds after it the check is refused with 1
  // second left; at 43200 it goes out.
  unixNow() = stamped + HALF_DAY - 1;
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));
  EXPECT_EQ(1u, log.startingWith("Channel::updateNewContent: next check in 1 sec").size());
  EXPECT_EQ(0u, newVideoRequests());

  unixNow() = stamped + HALF_DAY;
  service().setNewItems(5);
  EXPECT_TRUE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));
  // UPDATE_NOW skips the waiting time but not the rule that one check runs at a time.
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_NOW));  // one in flight
  ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }));
  EXPECT_EQ((Notices{"count:5"}), m_heard.take());
  EXPECT_EQ(5, core().numOfNewContent());
  EXPECT_EQ(1u, newVideoRequests());
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));  // stamped now

  // Three failures in a row stamp the unchanged count; the next check waits.
  unixNow() += HALF_DAY;
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(500, "{}").always());
  // The first two failures leave the stamp alone, so the check is still due in the next round
  // although the clock stands still. The third one stamps the time and reports the old count of 5,
  // and the check after the loop is refused.
  for (int failure = 1; failure <= 3; ++failure) {
    SCOPED_TRACE(failure);
    // The log keeps the records of earlier rounds, so a round waits for the number to grow.
    size_t const before = log.startingWith("Channel::getNewVideos failed").size();
    ASSERT_TRUE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));
    ASSERT_TRUE(pumpUntil([&] { return log.startingWith("Channel::getNewVideos failed").size() > before; }));
    settle();
    EXPECT_EQ(failure == 3 ? Notices{"count:5"} : Notices{}, m_heard.take());
  }
  EXPECT_EQ(5, core().numOfNewContent());
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));
}

TEST_F(ChannelCoreTest, ActivationRefetchesTheContentOnceADayHasPassed) {
  service().setList(false, R"({"content":[]})");
  testsupport::LogCapture log;
  make();  // the content fetched now
  // The first fetch must be over before its time and the number of requests are noted; otherwise
  // it would be counted as the refetch.
  ASSERT_TRUE(pumpUntil([&] { return !log.startingWith("Channel::updateVideosContent").empty(); }));
  int64_t const fetched = unixNow();
  size_t const before = contentRequests();
  // One second short of a day (86400 seconds), so this activation must not ask again.
  unixNow() = fetched + 86399;
  core().activate(true);
  settle();
  EXPECT_EQ(before, contentRequests());
  unixNow() = fetched + 86400;
  core().activate(true);
  EXPECT_TRUE(pumpUntil([&] { return contentRequests() == before + 1; }));
}

TEST_F(ChannelCoreTest, StoredTimestampsAtTheEndsOfTheRangeDoNotOverflowTheChecks) {
  {
    // Written and saved before the channel is made, because the channel takes up its stored model
    // when it is created.
    vnt::storage::LocalStorage store(vnt::Channel::Impl::DATA_FILE);
    // Twenty digits are beyond int64_t, which ends near 9.2e18. Subtracting a value at the
    // negative end from the current time would overflow, as would adding the waiting time to one
    // at the positive end.
    store.setContent(R"({"newVideos":{"num":2,"lastUpdatedTimestamp":"99999999999999999999"},)"
                     R"("contentVideos":{"content":[],"lastAllContentUpdatedTimestamp":"-99999999999999999999"}})");
    store.save();
  }
  testsupport::LogCapture log;
  make();
  size_t const before = contentRequests();
  core().activate(true);  // content from the far past: fetched again
  EXPECT_TRUE(pumpUntil([&] { return contentRequests() == before + 1; }));
  EXPECT_FALSE(core().updateNewContent(ChannelCore::UPDATE_WHEN_DUE));  // checked in the far future
  EXPECT_EQ(1u, log.startingWith("Channel::updateNewContent: next check in").size());
  EXPECT_EQ(0u, newVideoRequests());
}

// --- The public channel --------------------------------------------------------

TEST_F(ChannelCoreTest, WithoutAListenerTheEventsAreStillPosted) {
  std::vector<std::string> events;
  // The handlers refer to events, which is declared first and so is destroyed after the links.
  std::vector<lang::Ptr<lang::event::Link>> links = {
      lang::event::listen(channel::CirrantChannelEvents::SHOWN, [&] { events.push_back("shown"); }),
      lang::event::listen(channel::CirrantChannelEvents::LOADING_ERROR, [&] { events.push_back("failed"); }),
      lang::event::listen(channel::CirrantChannelEvents::CLOSED, [&] { events.push_back("closed"); }),
      lang::event::listen(channel::CirrantChannelEvents::CANCELLED, [&] { events.push_back("cancelled"); }),
      lang::event::listen(channel::CirrantChannelEvents::CONTENT_UPDATED,
                          [&](int count) { events.push_back("count:" + std::to_string(count)); }),
  };
  vnt::Channel::Impl impl(nullptr, m_identity.get(), nullptr);
  impl.onChannelShown();
  impl.onChannelLoadingFailed();
  impl.onChannelClosed();
  impl.onChannelCancelled();
  impl.onNewChannelContentUpdated(7);
  impl.onChannelHidden();
  EXPECT_TRUE(events.empty());  // posted, not called
  settle();
  // Six calls give five events: hiding posts none. The events keep the order of the calls.
  EXPECT_EQ((Notices{"shown", "failed", "closed", "cancelled", "count:7"}), events);

  // With a listener, each notice is heard once, in the call; hidden is silent.
  vnt::Channel::Impl heard(&m_heard, m_identity.get(), nullptr);
  events.clear();
  heard.onChannelHidden();
  heard.onChannelShown();
  EXPECT_EQ((Notices{"shown"}), m_heard.take());
  settle();
  // A listener does not replace the bus: the event is posted as well, and arrives after the direct
  // call.
  EXPECT_EQ((Notices{"shown"}), events);
}

TEST_F(ChannelCoreTest, TheChannelDataSurvivesANewChannelAndAnUnreadableFileReadsEmpty) {
  {
    vnt::Channel channel(&m_heard, m_identity.get(), nullptr);
    channel.openChannelView(vnt::Channel::Params());
    ASSERT_TRUE(waitForPage());
    m_webViews.last().reportPageShown(m_webViews.last().loads.back());
    m_webViews.last().reportCallFromPage(
        R"(Velko.Platform.Channel.setViewData({"lastOpenedTimestamp":"1999999999"}))");
    m_webViews.last().reportCallFromPage("Velko.Platform.Channel.ready()");
    EXPECT_TRUE(channel.isChannelViewOpened());
  }  // the model is stored as the channel goes
  {
    vnt::Channel::Impl impl(&m_heard, m_identity.get(), nullptr);
    // This object is new, so the timestamp the page set can have come only from the stored file.
    std::string const data = impl.channelData();
    EXPECT_NE(std::string::npos, data.find("1999999999")) << data;
    // The text is kept as given and need not follow the layout of the channel's own model.
    impl.setChannelData("{\"x\":1}");
    EXPECT_EQ("{\"x\":1}", impl.channelData());
  }
  std::string const file = io::AppDataInputStream::path() + "/" + vnt::Channel::Impl::DATA_FILE;
  ASSERT_EQ(0, std::remove(file.c_str()));
  // A folder in the file's place makes both reading and writing fail, also for a user whom file
  // permissions would not stop.
  ASSERT_EQ(0, ::mkdir(file.c_str(), 0700));
  testsupport::LogCapture log;
  vnt::Channel::Impl impl(&m_heard, m_identity.get(), nullptr);
  EXPECT_EQ("", impl.channelData());
  EXPECT_FALSE(log.startingWith("CirrantChannel::Impl::channelData failed to load data!").empty());
  // A failed save does not throw; it leaves a log record and the data is not kept.
  impl.setChannelData("lost");
  EXPECT_FALSE(log.startingWith("CirrantChannel::Impl::setChannelData failed to save data!").empty());
  ::rmdir(file.c_str());
}

TEST_F(ChannelCoreTest, WithoutAWebViewTheOpeningFailsAndTheScreenGoes) {
  pf::installWebViewPlatform(nullptr);  // this platform's own: every load fails
  make();
  open();
  ASSERT_TRUE(pumpUntil([&] { return !m_heard.notices.empty(); }));
  EXPECT_EQ((Notices{"failed"}), m_heard.take());
  // The notice comes while the screen is still closing; the screen itself goes later, from the
  // event queue, which the next line waits for.
  EXPECT_EQ(ChannelCore::VIEW_CLOSING, core().status());
  EXPECT_TRUE(pumpUntil([&] { return !core().isChannelViewOpened(); }));
  EXPECT_EQ(ChannelCore::VIEW_CLOSED, core().status());
  pf::installWebViewPlatform(&m_webViews);
}

// --- Destruction ---------------------------------------------------------------

TEST_F(ChannelCoreTest, DestroyedWhileItsRequestsRunItCallsNothingBack) {
  // Both delays are shorter than the one second pumped below, so the late answers fall due after
  // the channel has gone and within the time watched.
  m_cloud.inject(testcloud::Fault("GET", "/configuration/1.0/sessions/my").delay(std::chrono::milliseconds(300)));
  m_cloud.inject(testcloud::Fault("*", "/channel/1.2/content/videos").delay(std::chrono::milliseconds(300)));
  {
    vnt::Channel channel(&m_heard, m_identity.get(), nullptr);
    channel.openChannelView(vnt::Channel::Params());
  }
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(m_heard.take().empty());
  // The configuration had not arrived when the channel went, so no screen may have been created,
  // then or later.
  EXPECT_TRUE(m_webViews.views.empty());
}

TEST_F(ChannelCoreTest, DestroyedWithEachOfItsRequestsHeldItReturnsAtOnceAndCallsNothingBack) {
  for (char const* path : {"/configuration/1.0/sessions/my", "/channel/1.2/content/videos"}) {
    SCOPED_TRACE(path);
    // The wait below expects exactly one request to the path, so those of earlier rounds must not
    // count.
    m_cloud.clearRequests();
    m_cloud.inject(testcloud::Fault("GET", path).delay(std::chrono::seconds(60)));
    auto start = std::chrono::steady_clock::now();
    size_t views = 0;
    {
      vnt::Channel channel(&m_heard, m_identity.get(), nullptr);
      channel.openChannelView(vnt::Channel::Params());
      // The request must have reached the service before the channel is destroyed, or the test
      // would not cover one that is held.
      ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", path).size() == 1; }));
      m_heard.take();  // what the opening reported while the channel lived
      // With just the content request held, the opening may already have made a view, so the
      // number is compared and not expected to be 0.
      views = m_webViews.views.size();
      // Taken as the last step of the block, so that the time measured is the destructor's.
      // Waiting for the held answer would take up to 60 seconds, far over the limit of 5.
      start = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(m_heard.take().empty());
    EXPECT_EQ(views, m_webViews.views.size());
    m_cloud.clearFaults();
  }
}

TEST_F(ChannelCoreTest, TheGameMayDestroyTheChannelInsideEachCallback) {
  struct Row {
    char const* notice;
    std::function<void(ChannelCoreTest&, vnt::Channel&)> provoke;
  };
  auto const showIt = [](ChannelCoreTest& t, vnt::Channel& channel) {
    channel.openChannelView(vnt::Channel::Params());
    ASSERT_TRUE(t.waitForPage());
    t.reportReady();
  };
  // One row for each notice the channel can be destroyed in. "shown" and "count:0" come from the
  // same steps at different points, and "failed" has two sources: the page's load and the
  // configuration fetch.
  std::vector<Row> const rows = {
      {"shown", showIt},
      {"count:0", showIt},
      {"closed",
       [&](ChannelCoreTest& t, vnt::Channel& channel) {
         showIt(t, channel);
         t.m_webViews.last().reportCallFromPage("Velko.Platform.Channel.close()");
         pumpUntil([&] { return t.m_heard.has("closed"); });
       }},
      {"cancelled",
       [](ChannelCoreTest& t, vnt::Channel& channel) {
         channel.openChannelView(vnt::Channel::Params());
         ASSERT_TRUE(t.waitForPage());
         // The channel is destroyed inside this very call, which must then return without touching
         // its object.
         channel.cancelChannelViewLoading();
       }},
      {"failed",
       [](ChannelCoreTest& t, vnt::Channel& channel) {
         channel.openChannelView(vnt::Channel::Params());
         ASSERT_TRUE(t.waitForPage());
         t.m_webViews.last().reportPageLoaded(false, "x");
       }},
      {"failed",
       [](ChannelCoreTest& t, vnt::Channel& channel) {
         t.m_cloud.inject(testcloud::Fault("GET", "/configuration/1.0/sessions/my").answer(200, "not json").always());
         channel.openChannelView(vnt::Channel::Params());
         pumpUntil([&] { return t.m_heard.has("failed"); });
         t.m_cloud.clearFaults();
       }},
  };
  // With an engine, it goes right after the channel, as with the manager's handle:
  // a sound played or released afterwards would touch it freed (ASan).
  struct Engine : vnt::Channel::AudioEngine {
    explicit Engine(std::vector<std::string>& journal) : heard(journal) {}
    ~Engine() override { heard.push_back("deleted"); }
    void createAudio(std::string const&, std::string const& name) override { heard.push_back("create " + name); }
    void releaseAudio(std::string const& name) override { heard.push_back("release " + name); }
    void playAudio(std::string const& name) override { heard.push_back("play " + name); }
    std::vector<std::string>& heard;
  };
  for (bool const withEngine : {false, true}) {
    for (Row const& row : rows) {
      SCOPED_TRACE(std::string(row.notice) + (withEngine ? " with an engine" : ""));
      // Removes the screens of earlier rows, so that a wait for a page cannot be met by an old
      // one.
      m_webViews.views.clear();
      std::vector<std::string> sounds;
      // Declared after the journal, which its destructor writes to, and before the channel, which
      // holds a plain pointer to it.
      std::unique_ptr<Engine> engine(withEngine ? new Engine(sounds) : nullptr);
      std::unique_ptr<vnt::Channel> channel(new vnt::Channel(&m_heard, m_identity.get(), engine.get()));
      m_heard.then = [&](std::string const& notice) {
        if (notice != row.notice) return;
        channel.reset();
        engine.reset();
      };
      // The reference is dead once the notice has been heard, so the steps of a row must not use
      // the channel after the call or wait that brings it.
      row.provoke(*this, *channel);
      // The handler refers to variables of this round, so it is removed before more events run.
      m_heard.then = nullptr;
      // Shows that the awaited notice came: the handler is what empties the pointer.
      EXPECT_FALSE(channel);
      settle();
      m_heard.take();
      if (withEngine) {
        // A sound call after the engine's end would have added an entry behind this one.
        EXPECT_EQ("deleted", sounds.back());
      }
    }
  }
}

TEST_F(ChannelCoreTest, TheGameMayOpenTheChannelAgainInsideEachEndingCallback) {
  // The screen that just ended is still the core's: an opening asked for inside
  // the callback must load and show, and the end's later steps must not undo it.
  struct Row {
    char const* notice;
    std::function<void(ChannelCoreTest&)> provoke;
  };
  std::vector<Row> const rows = {
      {"closed",
       [](ChannelCoreTest& t) {
         t.show();
         t.m_webViews.last().reportCallFromPage("Velko.Platform.Channel.close()");
       }},
      {"cancelled",
       [](ChannelCoreTest& t) {
         t.open();
         ASSERT_TRUE(t.waitForPage());
         t.core().cancelChannelViewLoading();
       }},
      {"failed",
       [](ChannelCoreTest& t) {
         t.open();
         ASSERT_TRUE(t.waitForPage());
         t.m_webViews.last().reportPageLoaded(false, "x");
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.notice);
    make();
    bool again = false;
    m_heard.then = [&](std::string const& notice) {
      if (notice != row.notice || again) return;
      // Set before the opening, so that the same notice arriving again cannot start another one.
      again = true;
      open();
    };
    row.provoke(*this);
    // The notice for a close by the page comes from the event queue, so it may still be due when
    // the row's steps return.
    ASSERT_TRUE(pumpUntil([&] { return again; }));
    m_heard.then = nullptr;
    // Drops what the first opening reported, so that the "shown" found below belongs to the
    // second.
    m_heard.take();
    // The opening asked for inside loads a page, which shows.
    ASSERT_TRUE(pumpUntil([&] { return !m_webViews.views.empty() && !m_webViews.last().loads.empty() &&
                                       core().status() == channel::ChannelCore::VIEW_LOADING; }));
    reportReady();
    // Lets the remaining steps of the first ending run; the checks after it show that they left
    // the new screen open.
    settle();
    EXPECT_EQ(channel::ChannelCore::VIEW_SHOWN, core().status());
    EXPECT_TRUE(core().isChannelViewOpened());
    EXPECT_TRUE(m_heard.has("shown"));
    m_heard.take();
  }
}

}  // namespace
