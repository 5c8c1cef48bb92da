// The dispatcher against the loopback test cloud: passes, the log file, the
// collector's answers, trimming, the time offset, the worker's cadence and its
// bounded end.

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "analytics/LogFileFormat.h"
#include "io/AppDataFileLock.h"
#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/HttpServer.h"
#include "support/LogCapture.h"
#include "support/ProcessUsage.h"
#include "support/TempFolder.h"
#include "support/cloud/CollectorService.h"
#include "support/cloud/TestCloud.h"
#include "vnt/Cloud.h"
#include "vnt/BuildSettings.h"
#include "vnt/Tokens.h"
#include "vnt/VelkoDeviceIdentity.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using Clock = std::chrono::steady_clock;
using vnt::analytics::EventDispatcher;
using vnt::analytics::EventLog;
using vnt::analytics::EventQueue;
using vnt::analytics::StoredLogs;

char const* const EVENTS = "/collector/1.0/events";

unsigned const NEVER = 3600 * 1000;  // an interval no test waits for
std::size_t const CAP = 5000000;

std::string logFile() { return testsupport::appdata("vnt_analog.pb"); }

StoredLogs readLogFile(std::size_t bound = VNT_ANALYTICS_LOG_MAX_BYTES) {
  std::string const bytes = testsupport::readFile(logFile());
  google::protobuf::io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
  StoredLogs logs;
  EXPECT_TRUE(vnt::analytics::decompressStoredLogs(&input, logs, bound));
  return logs;
}


// Makes every write of a non-empty file in the data folder fail, as on a full
// disk, between fill() and makeRoom(): the folder moves to a small tmpfs that
// fill() fills to the last byte (ENOSPC). Where mounting is not allowed (not
// root), a file size limit of one byte does it instead (EFBIG). Empty files can
// still be made, as on a full disk.
class FullDisk {
 public:
  FullDisk() : m_previousFolder(io::detail::appdataPath()) {
    m_mounted = ::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    if (m_mounted) {
      io::detail::setAppdataPath(m_folder.path());
    } else {
      m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &m_previousLimit);
    }
  }
  ~FullDisk() {
    makeRoom();
    if (m_mounted) {
      io::detail::setAppdataPath(m_previousFolder);
      ::umount2(m_folder.path().c_str(), MNT_DETACH);
    } else {
      std::signal(SIGXFSZ, m_previousHandler);
    }
  }
  FullDisk(FullDisk const&) = delete;
  FullDisk& operator=(FullDisk const&) = delete;

  void fill() {
    if (m_mounted) {
      std::ofstream filler(fillerPath(), std::ios::binary | std::ios::app);
      std::string const block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
    } else {
      rlimit limit = m_previousLimit;
      limit.rlim_cur = 1;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
  }
  void makeRoom() {
    if (m_mounted) {
      std::filesystem::remove(fillerPath());
    } else {
      ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
    }
  }
  char const* kind() const { return m_mounted ? "a full tmpfs" : "a file size limit"; }

 private:
  std::string fillerPath() const { return m_folder.path() + "/filler"; }

  testsupport::TempFolder m_folder;
  std::string const m_previousFolder;
  bool m_mounted = false;
  rlimit m_previousLimit{};
  void (*m_previousHandler)(int) = SIG_DFL;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(logFile());
    m_device.reset(new vnt::VelkoDeviceIdentity(m_cloud.serverUrl(), m_cloud.clientId(), "1.0",
                                                m_cloud.clientSecret(), "", "", "", ""));
  }

  std::unique_ptr<EventDispatcher> dispatcher(std::size_t cap = CAP,
                                             std::size_t readBound = VNT_ANALYTICS_LOG_MAX_BYTES) {
    return std::unique_ptr<EventDispatcher>(new EventDispatcher(m_device.get(), &m_queue, NEVER, cap, nullptr, readBound));
  }

  void push(int count, std::string const& name = "e") {
    for (int i = 0; i < count; ++i) {
      lang::analytics::Event event;
      event.timestamp = 1433156709000LL + i;
      event.name = name;
      event.parameters["n"] = std::to_string(i);
      m_queue.pushLoggedEvent(event);
    }
  }

  std::string token() { return m_device->getAccessToken(vnt::IdentityBase::TOKEN_MODE_DEVICE_FALLBACK); }
  testcloud::CollectorServiceState& collector() { return testcloud::collectorService(m_cloud); }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> m_device;
  EventQueue m_queue{30};
};

TEST_F(DispatcherTest, WithNoFileAndNoEventsAPassWritesAndSendsNothing) {
  testsupport::LogCapture log;
  dispatcher()->processPendingEvents(0.8f, 0);
  EXPECT_FALSE(std::filesystem::exists(logFile()));
  EXPECT_EQ(0u, collector().logs().size());
  EXPECT_EQ(1u, log.startingWith("Could not read persisted events: ").size());
}

TEST_F(DispatcherTest, UploadedEventsLeaveAnEmptyPrivateFileAndNoTokenInTheLog) {
  testsupport::LogCapture log;
  push(5);
  dispatcher()->processPendingEvents(0.8f, 0);
  std::vector<testcloud::CollectedLog> const sent = collector().logs();
  ASSERT_EQ(1u, sent.size());
  ASSERT_EQ(5, sent[0].log.events_size());
  EXPECT_EQ(token(), sent[0].log.identitytoken());
  EXPECT_EQ("n", sent[0].log.events(4).parameters(0).key());
  EXPECT_EQ("4", sent[0].log.events(4).parameters(0).value());
  EXPECT_EQ(0u, std::filesystem::file_size(logFile()));
  struct stat info;
  ASSERT_EQ(0, ::stat(logFile().c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);
  EXPECT_EQ(1u, log.startingWith("Sent 1 logs. Failed to send 0 logs").size());
  EXPECT_TRUE(log.containing(token()).empty());
  EXPECT_TRUE(m_queue.isEmpty());
}

TEST_F(DispatcherTest, ARejectedLogIsDroppedAndAnyOtherFailureKeepsIt) {
  struct Row {
    int status;
    int kept;
    char const* line;
  } const rows[] = {
      {400, 0, "Failed uploading event log to collector. Discarding 5 events"},
      {503, 5, "Failed uploading event log to collector: "},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.status);
    std::filesystem::remove(logFile());
    testsupport::LogCapture log;
    m_cloud.inject(testcloud::Fault("POST", EVENTS).answer(row.status, "{}"));
    push(5);
    std::unique_ptr<EventDispatcher> d = dispatcher();
    d->processPendingEvents(0.8f, 0);
    EXPECT_EQ(1u, log.startingWith(row.line).size());
    EXPECT_EQ(row.kept, d->persistedEventCount());
    StoredLogs const file = readLogFile();
    EXPECT_EQ(row.kept ? 1 : 0, file.eventlogs_size());
  }
}

TEST_F(DispatcherTest, StoredLogsGoFirstUnlessMoreThanEightHundredEventsWait) {
  for (int waiting : {800, 801}) {
    SCOPED_TRACE(waiting);
    std::filesystem::remove(logFile());
    std::unique_ptr<EventDispatcher> d = dispatcher();
    m_cloud.inject(testcloud::Fault("POST", EVENTS).answer(503, "{}"));
    push(2, "stored");
    d->processPendingEvents(0.8f, 0);  // kept in the file
    ASSERT_EQ(2, d->persistedEventCount());
    std::size_t const before = collector().logs().size();

    push(waiting, "new");
    d->processPendingEvents(0.8f, 0);
    std::vector<testcloud::CollectedLog> const sent = collector().logs();
    ASSERT_EQ(before + 1, sent.size());
    EXPECT_EQ(waiting == 800 ? 2 : 2 + waiting, sent.back().log.events_size());
    EXPECT_EQ(waiting == 800 ? 800u : 0u, m_queue.size());
    m_queue.clear();
  }
}

TEST_F(DispatcherTest, EventsAfterATokenChangeGoToANewLogAndTheOldOneKeepsItsToken) {
  std::unique_ptr<EventDispatcher> d = dispatcher();
  std::string const first = token();
  m_cloud.inject(testcloud::Fault("POST", EVENTS).answer(503, "{}"));
  push(2, "first");
  d->processPendingEvents(0.8f, 0);

  m_device->resetAccessToken();  // the next use logs in afresh
  push(3, "second");
  d->flushPendingEvents();
  std::string const second = token();
  ASSERT_NE(first, second);
  StoredLogs const file = readLogFile();
  ASSERT_EQ(2, file.eventlogs_size());
  EXPECT_EQ(first, file.eventlogs(0).identitytoken());
  EXPECT_EQ(second, file.eventlogs(1).identitytoken());

  d->processPendingEvents(0.8f, 0);
  std::vector<testcloud::CollectedLog> const sent = collector().logs();
  ASSERT_EQ(3u, sent.size());  // the 503 one, then both logs
  EXPECT_EQ(first, sent[1].log.identitytoken());
  EXPECT_EQ(second, sent[1].accessToken);
  EXPECT_EQ(2, sent[1].log.events_size());
  EXPECT_EQ(second, sent[2].log.identitytoken());
  EXPECT_EQ(3, sent[2].log.events_size());
  EXPECT_EQ(0u, std::filesystem::file_size(logFile()));
}

TEST_F(DispatcherTest, AFileOverTheCapLosesWholeOldestLogsBeforeSingleEvents) {
  // Incompressible values: the compressed size follows the encoded size.
  std::mt19937 random(7);
  StoredLogs logs;
  for (int l = 0; l < 3; ++l) {
    EventLog* log = logs.add_eventlogs();
    log->set_identitytoken("token-" + std::to_string(l));
    for (int e = 0; e < 10; ++e) {
      vnt::analytics::Event* event = log->add_events();
      event->set_type("e" + std::to_string(e));
      event->set_timestamp("ts");
      std::string value(250, '\0');
      for (char& ch : value) ch = static_cast<char>('a' + random() % 26 + (random() % 2 ? 'A' - 'a' : 0));
      vnt::analytics::Parameter* p = event->add_parameters();
      p->set_key("v");
      p->set_value(value);
    }
  }
  std::size_t const whole = vnt::analytics::compressMessage(logs).size();
  std::size_t const cap = whole * 2 / 3;  // ratio 0.8 × 2/3: a bit over half stays
  dispatcher(cap)->writeRecentSerializedEventsToDisk(logs);
  StoredLogs const file = readLogFile();
  ASSERT_EQ(2, file.eventlogs_size());
  EXPECT_EQ("token-1", file.eventlogs(0).identitytoken());
  EXPECT_GT(file.eventlogs(0).events_size(), 0);
  EXPECT_LT(file.eventlogs(0).events_size(), 10);
  EXPECT_EQ("e9", file.eventlogs(0).events(file.eventlogs(0).events_size() - 1).type());
  EXPECT_EQ(10, file.eventlogs(1).events_size());
  EXPECT_LT(std::filesystem::file_size(logFile()), cap);
}

TEST_F(DispatcherTest, AFileFarUnderTheCapStillReadsBackWhole) {
  // The same long value over and over compresses far below the cap while the
  // events pass what the reader inflates; a few large events each fill a good
  // part of it on their own. A read bound of 1 MiB stands for the real one.
  std::size_t const bound = 1 << 20;
  struct Row {
    char const* name;
    std::size_t valueBytes;
    int count;
  } const rows[] = {
      {"a full queue of small events", bound / 1000 + bound / 16000, 1000},
      {"a few large events", bound * 3 / 8, 3},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(logFile());
    std::string const value(row.valueBytes, 'v');
    std::unique_ptr<EventDispatcher> d = dispatcher(CAP, bound);
    int pushed = 0;
    while (pushed < row.count) {
      lang::analytics::Event event;
      event.timestamp = 1433156709000LL;
      event.name = "e";
      event.parameters["n"] = std::to_string(pushed++);
      event.parameters["v"] = value;
      m_queue.pushLoggedEvent(std::move(event));
    }
    d->flushPendingEvents();
    ASSERT_GT(static_cast<double>(pushed) * static_cast<double>(row.valueBytes), static_cast<double>(bound));
    EXPECT_LT(std::filesystem::file_size(logFile()), CAP);
    StoredLogs const file = readLogFile(bound);  // whole, not damaged at the bound
    EXPECT_LT(file.ByteSizeLong(), bound);
    // The oldest events went, as at the cap; the newest are all there.
    ASSERT_EQ(1, file.eventlogs_size());
    EventLog const& log = file.eventlogs(0);
    ASSERT_GT(log.events_size(), 0);
    auto const number = [&log](int e) {
      for (vnt::analytics::Parameter const& p : log.events(e).parameters())
        if (p.key() == "n") return std::stoi(p.value());
      return -1;
    };
    EXPECT_EQ(pushed - 1, number(log.events_size() - 1));
    EXPECT_EQ(pushed - log.events_size(), number(0));
  }
}

TEST_F(DispatcherTest, ServerTimeFarAheadSetsTheOffset) {
  struct Row {
    long ahead;
    int offset;
  } const rows[] = {{7200, 7200},
                    {3600, 0},
                    // Differences that do not fit the 32-bit offset are no usable answer.
                    {(1L << 32) + 7200, 0},
                    {1L << 31, 0}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.ahead);
    m_cloud.inject(
        testcloud::Fault("GET", "/identity/2.0/time")
            .answer(200, "{\"time\":" + std::to_string(static_cast<long>(std::time(nullptr)) + row.ahead) + "}"));
    push(1);
    std::unique_ptr<EventDispatcher> d = dispatcher();
    d->processPendingEvents(0.8f, 0);
    // The device's clock may pass a second boundary between the reply and the pass.
    EXPECT_NEAR(row.offset, d->getServerTimeOffsetSeconds(), 1);
  }
}

TEST_F(DispatcherTest, DamagedFilesAreReadAsFarAsTheyGoAndWrittenWhole) {
  StoredLogs stored;
  for (int l = 0; l < 2; ++l) {
    EventLog* log = stored.add_eventlogs();
    log->set_identitytoken("old-" + std::to_string(l));
    for (int e = 0; e < 3000; ++e) {
      vnt::analytics::Event* event = log->add_events();
      event->set_type("old");
      event->set_timestamp(std::to_string(e));
    }
  }
  std::string const whole = vnt::analytics::compressMessage(stored);
  struct Row {
    char const* name;
    std::string file;
  } const rows[] = {
      {"truncated", whole.substr(0, whole.size() * 3 / 4)},
      {"garbage", std::string("\x1f\x8b garbage that inflates to nothing", 34)},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::writeFile(logFile(), row.file);
    m_cloud.inject(testcloud::Fault("POST", EVENTS).answer(503, "{}").times(10));
    push(4, "new");
    std::unique_ptr<EventDispatcher> d = dispatcher();
    d->flushPendingEvents();
    StoredLogs const file = readLogFile();  // parses whole again
    ASSERT_TRUE(file.IsInitialized());
    ASSERT_GE(file.eventlogs_size(), 1);
    EXPECT_EQ(4, file.eventlogs(file.eventlogs_size() - 1).events_size());
    m_cloud.clearFaults();
    d->processPendingEvents(0.8f, 0);
    EXPECT_EQ(0u, std::filesystem::file_size(logFile()));
  }
}

TEST_F(DispatcherTest, AFileOverTheReadBoundIsReadAsDamagedThere) {
  StoredLogs stored;
  EventLog* log = stored.add_eventlogs();
  log->set_identitytoken("old");
  for (int e = 0; e < 2; ++e) {
    vnt::analytics::Event* event = log->add_events();
    event->set_type("old");
    event->set_timestamp(std::to_string(e));
  }
  testsupport::writeFile(logFile(), vnt::analytics::compressMessage(stored));
  // A hole after the log: far past the bound without using the disk.
  std::size_t const bound = VNT_ANALYTICS_LOG_FILE_MAX_BYTES;
  std::filesystem::resize_file(logFile(), 64 * bound);
  std::unique_ptr<EventDispatcher> d = dispatcher();
  long long const before = testsupport::peakResidentBytes();
  {
    testsupport::LogCapture capture;
    EXPECT_EQ(2, d->persistedEventCount());
    EXPECT_FALSE(capture.containing("damaged").empty());
  }
  // Wide: the bound's string as it grows and a sanitizer's shadow of it.
  EXPECT_LT(testsupport::peakResidentBytes() - before, static_cast<long long>(16 * bound));

  m_cloud.inject(testcloud::Fault("POST", EVENTS).answer(503, "{}").times(10));
  push(1, "new");
  d->flushPendingEvents();  // written whole again
  EXPECT_LT(std::filesystem::file_size(logFile()), size_t{1} << 20);
  EXPECT_EQ(2, readLogFile().eventlogs_size());
}

// Waits as told: the first `free` waits return at once and move the time on;
// later ones wait for the dispatcher's signal.
TEST_F(DispatcherTest, OnAFullDiskEventsLeaveTheQueueOnlyOnceDelivered) {
  FullDisk disk;
  SCOPED_TRACE(disk.kind());
  std::filesystem::remove(logFile());
  std::unique_ptr<EventDispatcher> d = dispatcher();
  // Events of each name that reached the collector.
  auto const collected = [this](std::string const& name) {
    int count = 0;
    for (testcloud::CollectedLog const& sent : collector().logs())
      for (vnt::analytics::Event const& event : sent.log.events()) count += event.type() == name ? 1 : 0;
    return count;
  };
  disk.fill();

  // The collector takes them although they cannot be stored.
  push(21, "reachable");
  d->processPendingEvents(0.8f, 0);
  EXPECT_EQ(21, collected("reachable"));
  EXPECT_TRUE(m_queue.isEmpty());

  // Neither stored nor delivered: they stay queued, and out of the file.
  m_cloud.inject(testcloud::Fault("POST", EVENTS).fail(503).beforeRoute());
  push(5, "unreachable");
  d->processPendingEvents(0.8f, 0);
  EXPECT_EQ(0, collected("unreachable"));
  EXPECT_EQ(5u, m_queue.size());
  EXPECT_EQ(0, d->persistedEventCount());

  // A flush that cannot write keeps them queued too.
  push(3, "flushed");
  EXPECT_ANY_THROW(d->flushPendingEvents());
  EXPECT_EQ(8u, m_queue.size());

  // Once there is room, the flush stores them and a pass delivers each once.
  disk.makeRoom();
  d->flushPendingEvents();
  EXPECT_TRUE(m_queue.isEmpty());
  EXPECT_EQ(8, d->persistedEventCount());
  d->processPendingEvents(0.8f, 0);
  EXPECT_EQ(21, collected("reachable"));
  EXPECT_EQ(5, collected("unreachable"));
  EXPECT_EQ(3, collected("flushed"));
  EXPECT_EQ(0, d->persistedEventCount());
}

class SteppedClock : public vnt::analytics::DispatcherClock {
 public:
  explicit SteppedClock(int free) : m_free(free) {}
  int64_t now() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
  }
  void wait(lang::Signal& signal, unsigned milliseconds) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waits.push_back(milliseconds);
      m_changed.notify_all();
      if (m_free > 0) {
        --m_free;
        m_now += milliseconds;
        return;
      }
    }
    signal.wait();
  }
  std::vector<unsigned> waitsOnceThereAre(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_waits.size() >= count; });
    return m_waits;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_free;                    // guarded by m_mutex
  int64_t m_now = 1000000;       // guarded by m_mutex
  std::vector<unsigned> m_waits;  // guarded by m_mutex
};

TEST_F(DispatcherTest, WorkerWakesEveryTenSecondsInTheFirstMinuteThenEveryMinuteAndStopFlushes) {
  SteppedClock clock(8);
  EventDispatcher d(m_device.get(), &m_queue, 60000, CAP, &clock);
  d.start();
  std::vector<unsigned> const first = clock.waitsOnceThereAre(9);
  EXPECT_EQ((std::vector<unsigned>{10000, 10000, 10000, 10000, 10000, 10000, 60000, 60000, 60000}),
            std::vector<unsigned>(first.begin(), first.begin() + 9));

  // Stopped: the queued events reach the file, nothing is sent.
  push(3);
  d.stop();
  ASSERT_EQ(10u, clock.waitsOnceThereAre(10).size());
  EXPECT_EQ(3, d.persistedEventCount());
  EXPECT_EQ(0u, collector().logs().size());

  // Started again: the same worker, the configured interval, a pass per notice,
  // which sends the stored log first and leaves the new events queued.
  d.start();
  push(30);
  std::vector<unsigned> const later = clock.waitsOnceThereAre(11);
  EXPECT_EQ(60000u, later[9]);
  EXPECT_EQ(60000u, later[10]);
  EXPECT_EQ(3, collector().eventCount());
  EXPECT_EQ(30u, m_queue.size());
}

TEST_F(DispatcherTest, EventsStoredByAnotherWriterDuringAnUploadStayInTheFile) {
  // Writer A uploads its stored log slowly; writer B (another process on the
  // folder, here a second dispatcher) stores its own events meanwhile.
  m_cloud.inject(testcloud::Fault("POST", EVENTS).delay(std::chrono::milliseconds(2000)));
  push(5);
  std::unique_ptr<EventDispatcher> a = dispatcher();
  std::atomic<bool> aDone(false);
  std::thread uploader([&] {
    a->processPendingEvents(0.8f, 0);
    aDone = true;
  });
  auto const bound = Clock::now() + std::chrono::seconds(30);
  while (collector().logs().empty() && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(1u, collector().logs().size());

  EventQueue otherQueue(30);
  for (int i = 0; i < 3; ++i) {
    lang::analytics::Event event;
    event.timestamp = 1433156709000LL + i;
    event.name = "b";
    otherQueue.pushLoggedEvent(event);
  }
  EventDispatcher b(m_device.get(), &otherQueue, NEVER, CAP);
  b.flushPendingEvents();
  EXPECT_FALSE(aDone.load());  // B stored while A's upload was under way
  uploader.join();

  EXPECT_EQ(5, collector().logs()[0].log.events_size());
  int others = 0;
  StoredLogs const file = readLogFile();
  for (EventLog const& log : file.eventlogs()) {
    for (auto const& event : log.events()) others += event.type() == "b" ? 1 : 0;
  }
  EXPECT_EQ(3, others);
  EXPECT_TRUE(m_queue.isEmpty());
  EXPECT_TRUE(otherQueue.isEmpty());
}

// A game run in a child process on the parent's folder and cloud: it stores
// five events and either stops there ("stored") or goes on to upload them
// ("uploading", which the parent's cloud holds); then it waits to be killed.
TEST(DispatcherChild, DISABLED_Game) {
  std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
  ASSERT_FALSE(folder.empty());
  io::detail::setAppdataPath(folder);
  vnt::VelkoDeviceIdentity device(testsupport::childVariable("VNT_TEST_SERVER"), testsupport::childVariable("VNT_TEST_CLIENT_ID"), "1.0",
                                  testsupport::childVariable("VNT_TEST_CLIENT_SECRET"), "", "", "", "");
  EventQueue queue(30);
  for (int i = 0; i < 5; ++i) {
    lang::analytics::Event event;
    event.timestamp = 1433156709000LL + i;
    event.name = "crashed";
    event.parameters["n"] = std::to_string(i);
    queue.pushLoggedEvent(event);
  }
  EventDispatcher dispatcher(&device, &queue, NEVER, CAP);
  if (testsupport::childVariable("VNT_TEST_STEP") == "uploading") {
    dispatcher.processPendingEvents(0.8f, 0);
  } else {
    dispatcher.flushPendingEvents();
    std::ofstream(folder + "/stored");
  }
  // Killed here; the bound only keeps a lost child from running on.
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(DispatcherTest, EventsStoredByAProcessThatDiedAreSentByTheNextDispatcher) {
  struct Case {
    char const* step;
    size_t uploadsBefore;  // the collector's copies from the child that died
  } const cases[] = {
      {"stored", 0},
      // Its upload arrives and its answer is held until the child is gone: a
      // lost answer, so the stored log goes out again.
      {"uploading", 1},
  };
  std::string const folder = io::detail::appdataPath();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.step);
    std::filesystem::remove(logFile());
    std::filesystem::remove(folder + "/stored");
    size_t const before = collector().logs().size();
    if (c.uploadsBefore) m_cloud.inject(testcloud::Fault("POST", EVENTS).delay(std::chrono::seconds(30)));
    {
      testsupport::ChildProcess game("DispatcherChild.DISABLED_Game",
                                     {"VNT_TEST_FOLDER=" + folder, "VNT_TEST_STEP=" + std::string(c.step),
                                      "VNT_TEST_SERVER=" + m_cloud.serverUrl(),
                                      "VNT_TEST_CLIENT_ID=" + m_cloud.clientId(),
                                      "VNT_TEST_CLIENT_SECRET=" + m_cloud.clientSecret()});
      auto const reached = [&] {
        return c.uploadsBefore ? collector().logs().size() >= before + c.uploadsBefore
                               : std::filesystem::exists(folder + "/stored");
      };
      auto const bound = Clock::now() + std::chrono::seconds(30);
      // Another process: nothing to wait on but its traces.
      while (!reached() && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(reached());
      StoredLogs const stored = readLogFile();
      ASSERT_EQ(1, stored.eventlogs_size());
      EXPECT_EQ(5, stored.eventlogs(0).events_size());
    }  // killed
    m_cloud.clearFaults();

    std::unique_ptr<EventDispatcher> next = dispatcher();
    next->processPendingEvents(0.8f, 0);
    std::vector<testcloud::CollectedLog> const sent = collector().logs();
    ASSERT_EQ(before + c.uploadsBefore + 1, sent.size());
    EventLog const& resent = sent.back().log;
    ASSERT_EQ(5, resent.events_size());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ("crashed", resent.events(i).type());
      EXPECT_EQ(std::to_string(i), resent.events(i).parameters(0).value());
    }
    EXPECT_EQ(0, next->persistedEventCount());
  }
}

// Without the log file's lock (held past its wait, or a lock file that cannot
// be opened) a pass uploads the queued events from memory; what the collector
// refuses stays queued, and nothing is lost or stored twice.
TEST_F(DispatcherTest, WithoutTheLogsLockEventsGoOutFromMemoryAndStayQueuedUntilDelivered) {
  std::string const lockPath = logFile() + ".lock";
  std::string const aside = testsupport::appdata("aside");
  struct Row {
    char const* name;
    std::function<std::shared_ptr<void>()> make;  // the condition, while the result lives
  };
  std::vector<Row> const rows = {
      {"lock held by another holder",
       [] { return std::shared_ptr<io::AppDataFileLock>(new io::AppDataFileLock(EventDispatcher::LOGFILE_NAME)); }},
      {"lock file a directory",
       [lockPath] {
         std::filesystem::remove(lockPath);
         EXPECT_EQ(0, ::mkdir(lockPath.c_str(), 0700));
         return std::shared_ptr<void>(nullptr, [lockPath](void*) { ::rmdir(lockPath.c_str()); });
       }},
      {"lock file a symlink to a directory",
       [lockPath, aside] {
         std::filesystem::remove(lockPath);
         EXPECT_EQ(0, ::mkdir(aside.c_str(), 0700));
         EXPECT_EQ(0, ::symlink(aside.c_str(), lockPath.c_str()));
         return std::shared_ptr<void>(nullptr, [lockPath, aside](void*) {
           ::unlink(lockPath.c_str());
           ::rmdir(aside.c_str());
         });
       }},
  };
  auto const collected = [this](std::string const& name) {
    int count = 0;
    for (testcloud::CollectedLog const& sent : collector().logs())
      for (vnt::analytics::Event const& event : sent.log.events()) count += event.type() == name ? 1 : 0;
    return count;
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::string const name = row.name;
    std::filesystem::remove(logFile());
    std::unique_ptr<EventDispatcher> d = dispatcher();
    {
      std::shared_ptr<void> const condition = row.make();
      m_cloud.inject(testcloud::Fault("POST", EVENTS).fail(503).beforeRoute());
      push(4, name);
      d->processPendingEvents(0.8f, 0);
      EXPECT_EQ(0, collected(name));
      EXPECT_EQ(4u, m_queue.size());
      d->processPendingEvents(0.8f, 0);
      EXPECT_EQ(4, collected(name));
      EXPECT_TRUE(m_queue.isEmpty());
    }
    EXPECT_EQ(0, d->persistedEventCount());
    d->processPendingEvents(0.8f, 0);
    EXPECT_EQ(4, collected(name));
  }
}

int const WRITER_EVENTS = 60;

// A game run in a child process on the parent's folder and cloud: queues its
// events in batches with a pass after each, then runs passes until its queue
// and the shared file are empty.
TEST(DispatcherChild, DISABLED_Writer) {
  std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
  std::string const writer = testsupport::childVariable("VNT_TEST_WRITER");
  ASSERT_FALSE(folder.empty() || writer.empty());
  io::detail::setAppdataPath(folder);
  vnt::VelkoDeviceIdentity device(testsupport::childVariable("VNT_TEST_SERVER"),
                                  testsupport::childVariable("VNT_TEST_CLIENT_ID"), "1.0",
                                  testsupport::childVariable("VNT_TEST_CLIENT_SECRET"), "", "", "", "");
  EventQueue queue(30);
  EventDispatcher dispatcher(&device, &queue, NEVER, CAP);
  for (int n = 0; n < WRITER_EVENTS; ++n) {
    lang::analytics::Event event;
    event.timestamp = 1433156709000LL + n;
    event.name = writer;
    event.parameters["n"] = std::to_string(n);
    queue.pushLoggedEvent(event);
    if (n % 10 == 9) dispatcher.processPendingEvents(0.8f, 0);
  }
  auto const bound = Clock::now() + std::chrono::seconds(120);
  while ((!queue.isEmpty() || dispatcher.persistedEventCount() > 0) && Clock::now() < bound) {
    dispatcher.processPendingEvents(0.8f, 0);
    // The other process may hold logs under upload: nothing to wait on but the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(queue.isEmpty());
}

TEST_F(DispatcherTest, TwoWritersWithAFlakyCollectorDeliverEveryEventOnce) {
  // A flaky collector: every third upload is refused and not kept.
  m_cloud.inject(testcloud::Fault("POST", EVENTS).fail(503, "Flaky").beforeRoute().every(3));
  // Slow uploads: each writer's passes meet the other's uploads under way.
  m_cloud.inject(testcloud::Fault("POST", EVENTS).delay(std::chrono::milliseconds(30)).times(1000));
  std::string const folder = io::detail::appdataPath();
  {
    std::vector<std::unique_ptr<testsupport::ChildProcess>> writers;
    for (char const* writer : {"w1", "w2"}) {
      writers.emplace_back(new testsupport::ChildProcess(
          "DispatcherChild.DISABLED_Writer",
          {"VNT_TEST_FOLDER=" + folder, "VNT_TEST_WRITER=" + std::string(writer),
           "VNT_TEST_SERVER=" + m_cloud.serverUrl(), "VNT_TEST_CLIENT_ID=" + m_cloud.clientId(),
           "VNT_TEST_CLIENT_SECRET=" + m_cloud.clientSecret()}));
    }
    for (auto& writer : writers) EXPECT_TRUE(writer->succeeded());
  }
  m_cloud.clearFaults();
  dispatcher()->processPendingEvents(0.8f, 0);
  std::map<std::string, int> delivered;
  for (testcloud::CollectedLog const& sent : collector().logs())
    for (vnt::analytics::Event const& event : sent.log.events())
      ++delivered[event.type() + "/" + event.parameters(0).value()];
  EXPECT_EQ(static_cast<size_t>(2 * WRITER_EVENTS), delivered.size());
  for (auto const& d : delivered) EXPECT_EQ(1, d.second) << d.first;
  EXPECT_EQ(0, dispatcher()->persistedEventCount());
}

TEST_F(DispatcherTest, AStalledCollectorBoundsEachExchangeAndTheDestructorAbortsIt) {
  testsupport::HttpServer silent;
  silent.setFallback([](testsupport::Request const&) { return testsupport::Reply::stalled(); });
  struct Held : vnt::IdentityBase {
    explicit Held(std::string url) : m_url(std::move(url)) { updateTokens(vnt::Tokens("held", "r", 0, "seg")); }
    void login() override {}
    std::string getServerUrl() const override { return m_url; }
    std::string getDistributionChannel() const override { return ""; }
    std::string getClientId() const override { return "client"; }
    std::string m_url;
  } identity(silent.baseUrl());

  vnt::Cloud::setRequestTimeout(200);
  {
    // On the caller's thread: the time request and the upload each end after
    // the request timeout plus the margin, and the log stays in the file.
    EventDispatcher d(&identity, &m_queue, NEVER, CAP);
    push(2);
    auto const started = Clock::now();
    d.processPendingEvents(0.8f, 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(2, d.persistedEventCount());
  }
  {
    // The worker inside a stalled exchange: the destructor returns at once.
    auto d = std::make_unique<EventDispatcher>(&identity, &m_queue, NEVER, CAP);
    std::size_t const before = silent.requestCount();
    d->start();
    push(30);
    ASSERT_TRUE(silent.waitForRequests(before + 1));
    auto const destroyed = Clock::now();
    d.reset();
    EXPECT_LT(Clock::now() - destroyed, std::chrono::seconds(2));
  }
  vnt::Cloud::setRequestTimeout(0);
}

}  // namespace
