/*
 * Checks what listeners receive from the log and analytics broadcasts, and what StdoutLogger
 * prints. Printed text is caught by pointing the process's standard output at a temporary file.
 * The recorders here do not register themselves, so tests add and remove them by hand and set
 * their order pointer first. That shared vector shows the sequence in which listeners were called.
 * Other tests cover failed formatting, logging from inside a callback, throwing listeners, and
 * handing an event over to the last listener.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/StdoutLogger.h"
#include "lang/Analytics.h"
#include "lang/Log.h"

namespace {

// Redirects the process's standard output into a temporary file while it lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    // Text still buffered belongs to the real output; without this flush it would land in the
    // file.
    std::fflush(stdout);
    // mkstemp writes the final name over the X characters, so this must be a writable array, and
    // the path is copied only afterwards.
    char path[] = "/tmp/vnt_stdout_XXXXXX";
    m_fd = mkstemp(path);
    m_path = path;
    m_saved = dup(STDOUT_FILENO);
    dup2(m_fd, STDOUT_FILENO);
  }
  ~StdoutCapture() {
    // Does nothing if text() has already restored the output, so calling both is fine.
    restore();
    close(m_fd);
    unlink(m_path.c_str());
  }
  // Everything written so far; stdout is back to normal afterwards.
  std::string text() {
    restore();
    // Opened again by path to read from the start; m_fd shares its offset with the redirected
    // output and stands where writing stopped.
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void restore() {
    // -1 marks the output as already restored and keeps the saved descriptor from being closed
    // twice.
    if (m_saved < 0) return;
    // Must come before dup2: the buffered text still has to reach the file, and after the switch
    // it would go to the real output.
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    m_saved = -1;
  }
  int m_fd = -1;
  int m_saved = -1;
  std::string m_path;
};

void logAt(char const* file, std::string const& tag, int priority, char const* message) {
  // Passing the message through "%s" keeps a percent sign in it from being read as a format.
  lang::log::log(tag, file, "f", 1, priority, "%s", message);
}

TEST(StdoutLogger, PrintsOneLinePerRecordInItsShapes) {
  std::string const big(5000, 'k');
  StdoutCapture capture;
  {
    // The logger takes records from construction to destruction without an explicit addListener,
    // so the inner block decides which lines may appear.
    framework::StdoutLogger logger;
    logAt(__FILE__, "Ads/ConversionTracker", 4, "Conversion successfully tracked");
    logAt(__FILE__, "", 1, "no tag");
    logAt(__FILE__, "T", 7, "odd priority");
    logAt(__FILE__, "T", -1, "negative priority");
    logAt(__FILE__, "T", 3, "ends with newline\n");
    // With a null file the message is printed bare, without priority, tag or newline. "bare " and
    // "record" therefore join up, and the next "[VERBOSE]" follows on the same line.
    logAt(nullptr, "T", 2, "bare ");
    logAt(nullptr, "", 2, "record");
    logAt(__FILE__, "Big", 5, big.c_str());
  }
  logAt(__FILE__, "T", 1, "after the logger is gone");
  // capture.text() is evaluated before the comparison and restores the output, so a failure
  // message reaches the console and not the file. The record ending in a newline still gets its
  // own, which gives two.
  EXPECT_EQ(
      "[DEBUG] (Ads/ConversionTracker): Conversion successfully tracked\n"
      "[ERROR]: no tag\n"
      "[UNKNOWN] (T): odd priority\n"
      "[UNKNOWN] (T): negative priority\n"
      "[INFO] (T): ends with newline\n\n"
      "bare record"
      "[VERBOSE] (Big): " +
          big + "\n",
      capture.text());
}

struct Recorder : lang::log::Listener {
  void onLogEvent(lang::log::Event const& e) override {
    messages.push_back(e.message);
    order->push_back(this);
  }
  std::vector<std::string> messages;
  // Has to be set before the first record arrives, as onLogEvent uses it without a null check.
  std::vector<Recorder*>* order = nullptr;
};

TEST(Log, ListenersReceiveRecordsInAddressOrder) {
  std::vector<Recorder*> order;
  // Array elements have ascending addresses, so pair[0] sorts first. Adding pair[1] first makes
  // registration order differ from address order, so the test can tell them apart.
  Recorder pair[2];
  pair[0].order = pair[1].order = &order;
  lang::log::addListener(&pair[1]);
  lang::log::addListener(&pair[0]);
  lang::log::log("T", __FILE__, "f", 1, 3, "x");
  EXPECT_EQ((std::vector<Recorder*>{&pair[0], &pair[1]}), order);
  lang::log::removeListener(&pair[0]);
  lang::log::removeListener(&pair[0]);  // not present: no change
  lang::log::log("T", __FILE__, "f", 1, 3, "y");
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), pair[1].messages);
  lang::log::removeListener(&pair[1]);
  lang::log::log("T", __FILE__, "f", 1, 3, "z");
  EXPECT_EQ(2u, pair[1].messages.size());
}

TEST(Log, UnformattableMessageArrivesAsEncodingError) {
  std::vector<Recorder*> order;
  Recorder rec;
  rec.order = &order;
  lang::log::addListener(&rec);
  wchar_t const unconvertible[] = {0x1F600, 0};  // no multibyte form in the C locale
  // The %ls conversion fails, yet a record still arrives, with a fixed text as its message. The
  // next call shows that the failure does not affect later records.
  lang::log::log("T", __FILE__, "f", 1, 3, "%ls", unconvertible);
  lang::log::log("T", __FILE__, "f", 1, 3, "next %d", 2);
  lang::log::removeListener(&rec);
  EXPECT_EQ((std::vector<std::string>{"encoding error", "next 2"}), rec.messages);
}

// Logs once from inside its own callback: the nested record reaches every
// listener, itself included, before the outer dispatch goes on.
struct Echo : lang::log::Listener {
  void onLogEvent(lang::log::Event const& e) override {
    seen.push_back(e.message);
    // The test for "outer" ends the recursion: the nested "inner 1" comes back to this method and
    // logs nothing further.
    if (e.message == "outer") lang::log::log("T", __FILE__, "f", 1, 3, "inner %d", 1);
  }
  std::vector<std::string> seen;
};

TEST(Log, ListenerMayLogFromItsCallback) {
  Echo echo;
  lang::log::addListener(&echo);
  lang::log::log("T", __FILE__, "f", 1, 3, "outer");
  lang::log::removeListener(&echo);
  EXPECT_EQ((std::vector<std::string>{"outer", "inner 1"}), echo.seen);
}

struct Thrower : lang::log::Listener {
  void onLogEvent(lang::log::Event const&) override { throw std::runtime_error("listener failed"); }
};

TEST(Log, ListenerExceptionReachesTheCallerAndLeavesLoggingUsable) {
  Thrower thrower;
  lang::log::addListener(&thrower);
  // The exception passes through log to its caller. The listener stays registered after throwing,
  // so it has to be removed before the next record.
  EXPECT_THROW(lang::log::log("T", __FILE__, "f", 1, 3, "boom"), std::runtime_error);
  lang::log::removeListener(&thrower);
  std::vector<Recorder*> order;
  Recorder after;
  after.order = &order;
  lang::log::addListener(&after);
  lang::log::log("T", __FILE__, "f", 1, 3, "fine");  // the formatting lock was released
  lang::log::removeListener(&after);
  EXPECT_EQ(std::vector<std::string>{"fine"}, after.messages);
}

struct AnalyticsRecorder : lang::analytics::Listener {
  void onAnalyticsEvent(lang::analytics::Event const& e) override {
    // Keeps a copy, since the event is only lent for the call. This type does not override
    // onAnalyticsEventToKeep, and still gets its events here when it is the last listener.
    events.push_back(e);
    order->push_back(this);
  }
  void onAnalyticsCommonParameters(lang::analytics::Event const& e) override { common.push_back(e); }
  std::vector<lang::analytics::Event> events;
  std::vector<lang::analytics::Event> common;
  std::vector<AnalyticsRecorder*>* order = nullptr;
};

TEST(Analytics, EventsReachListenersOnlyWhileRegistered) {
  std::map<std::string, std::string> const params = {{"k", "v"}};
  lang::analytics::log("lost", params);
  std::vector<AnalyticsRecorder*> order;
  AnalyticsRecorder pair[2];
  pair[0].order = pair[1].order = &order;
  lang::analytics::addListener(&pair[1]);
  lang::analytics::addListener(&pair[0]);
  lang::analytics::addListener(&pair[0]);  // once only
  lang::analytics::log("a", params);
  lang::analytics::log("b", {});
  lang::analytics::logCommon(params);
  // Only named events write to order, so logCommon leaves no entry and two events for two
  // listeners give four.
  EXPECT_EQ((std::vector<AnalyticsRecorder*>{&pair[0], &pair[1], &pair[0], &pair[1]}), order);
  for (auto const& r : pair) {
    ASSERT_EQ(2u, r.events.size());
    EXPECT_EQ("a", r.events[0].name);
    EXPECT_EQ(params, r.events[0].parameters);
    EXPECT_NEAR(static_cast<double>(std::time(nullptr)) * 1000.0, static_cast<double>(r.events[0].timestamp),
                2000.0);
    // The two events may fall into the same millisecond, so equal timestamps are accepted.
    EXPECT_LE(r.events[0].timestamp, r.events[1].timestamp);
    ASSERT_EQ(1u, r.common.size());
    EXPECT_EQ("", r.common[0].name);
    EXPECT_EQ(params, r.common[0].parameters);
  }
  lang::analytics::removeListener(&pair[0]);
  lang::analytics::removeListener(&pair[1]);
  lang::analytics::log("c", params);
  lang::analytics::logCommon(params);
  EXPECT_EQ(2u, pair[0].events.size());
  EXPECT_EQ(1u, pair[1].common.size());
}

// Takes the events it is handed to keep, leaving them empty.
struct KeepingRecorder : AnalyticsRecorder {
  void onAnalyticsEventToKeep(lang::analytics::Event&& e) override {
    // The parameter is only a reference; this move is what actually empties the event. It is
    // harmless to the others because the last listener is called after them.
    kept.push_back(std::move(e));
    order->push_back(this);
  }
  std::vector<lang::analytics::Event> kept;
};

TEST(Analytics, OnlyTheLastListenerIsHandedTheEventToKeep) {
  std::map<std::string, std::string> const params = {{"level", "3"}, {"stage", "forest"}};
  std::vector<AnalyticsRecorder*> order;
  // pair[1] has the higher address and is called last, so it alone is handed the events to keep,
  // while pair[0] sees them through onAnalyticsEvent.
  KeepingRecorder pair[2];
  pair[0].order = pair[1].order = &order;
  lang::analytics::addListener(&pair[1]);
  lang::analytics::addListener(&pair[0]);
  lang::analytics::log("copied", params);
  // Passes a temporary map where the call above passes a const one. Both must deliver the same
  // contents, and params itself must still hold its two entries at the end.
  lang::analytics::log("moved", std::map<std::string, std::string>(params));
  lang::analytics::removeListener(&pair[0]);
  lang::analytics::removeListener(&pair[1]);
  EXPECT_EQ((std::vector<AnalyticsRecorder*>{&pair[0], &pair[1], &pair[0], &pair[1]}), order);
  EXPECT_TRUE(pair[0].kept.empty());
  EXPECT_TRUE(pair[1].events.empty());
  ASSERT_EQ(2u, pair[0].events.size());
  ASSERT_EQ(2u, pair[1].kept.size());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(i == 0 ? "copied" : "moved", pair[0].events[i].name);
    EXPECT_EQ(params, pair[0].events[i].parameters) << "seen whole before the last listener took it";
    EXPECT_EQ(pair[0].events[i].name, pair[1].kept[i].name);
    EXPECT_EQ(params, pair[1].kept[i].parameters);
  }
  EXPECT_EQ(2u, params.size());
}

}  // namespace
