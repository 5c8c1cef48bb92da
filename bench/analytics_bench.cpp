// Analytics side by side with what a game would write by hand.
//
// Append: one event with five parameters logged on the analytics bus and queued by
// the pipeline's listener, against a plain push of the same event (its parameters
// copied once) into a bounded deque under a mutex.
//
// Flush: events per second into the analytics log file, the file write and its sync
// included (wall-clock time). Each batch is 1,000 events with five parameters: the vnt
// side logs them on the analytics bus and the dispatcher flushes them into the
// gzip-compressed log file; the plain side turns the same events into the same
// messages with the generated protobuf code, gzips them with zlib at level 9 and
// syncs the file. Arg 1 starts every batch over a log file of about 1 MB that both
// sides read back and extend. Each iteration runs both sides, the order flipping
// every iteration, and the rate ratio pairs the two batches of an iteration.
// The ratios print as median (range); the append rows' come from interleaved
// repetitions (bench/SideBySide.h).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include "SideBySide.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <deque>
#include <mutex>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analytics/AnalyticsLogListener.h"
#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "analytics/analyticsevents.pb.h"
#include "io/FolderRoots.h"
#include "lang/Analytics.h"
#include "vnt/IdentityBase.h"
#include "vnt/Tokens.h"

namespace {

int const BATCH = 1000;
std::size_t const CAP = 5000000;
char const* const TOKEN = "held-token";

// The server time for the dispatcher's first pass.
class TimeServer {
 public:
  TimeServer() {
    m_server.Get("/identity/2.0/time", [](httplib::Request const&, httplib::Response& response) {
      response.set_content("{\"time\":" + std::to_string(static_cast<long long>(std::time(nullptr))) + "}",
                           "application/json");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TimeServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

class HeldIdentity : public vnt::IdentityBase {
 public:
  explicit HeldIdentity(std::string url) : m_url(std::move(url)) {
    updateTokens(vnt::Tokens(TOKEN, "refresh", 0, "seg"));
  }
  void login() override {}
  std::string getServerUrl() const override { return m_url; }
  std::string getDistributionChannel() const override { return ""; }
  std::string getClientId() const override { return "client"; }

 private:
  std::string m_url;
};

struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/vnt-analytics-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    folder = pattern;
    io::detail::setAppdataPath(folder);
    identity.reset(new HeldIdentity(server.url()));
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
  std::string logFile() const { return folder + "/" + vnt::analytics::EventDispatcher::LOGFILE_NAME; }

  std::string folder;
  TimeServer server;
  std::unique_ptr<HeldIdentity> identity;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::map<std::string, std::string> parameters(int i) {
  return {{"level", std::to_string(i % 80)},
          {"stage", "forest_" + std::to_string(i % 12)},
          {"score", std::to_string(1000 + i * 7)},
          {"result", i % 3 ? "won" : "lost"},
          {"session_id", "42"}};
}

std::string readFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(std::string const& path, std::string const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The same local-time text the converter writes.
std::string timeText(long long milliseconds) {
  std::time_t const seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32], zone[16], fraction[8];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);
  std::snprintf(fraction, sizeof fraction, ".%03lld", milliseconds % 1000);
  return std::string(date) + fraction + zone;
}

std::string gzip(std::string const& bytes) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string gunzip(std::string const& bytes) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return out;
}

void writeSynced(std::string const& path, std::string const& bytes) {
  std::string const temporary = path + ".tmp";
  int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
    throw std::runtime_error("write");
  ::close(fd);
  std::rename(temporary.c_str(), path.c_str());
}

// A compressed log of about 1 MB, made once by the dispatcher itself.
std::string const& megabyteLog() {
  static std::string const bytes = [] {
    Fixture& f = fixture();
    std::filesystem::remove(f.logFile());
    vnt::analytics::EventQueue queue(30);
    vnt::analytics::EventDispatcher dispatcher(f.identity.get(), &queue, 3600 * 1000, CAP);
    long long stamp = 1433156709000LL;
    while (!std::filesystem::exists(f.logFile()) || std::filesystem::file_size(f.logFile()) < 1000000) {
      for (int i = 0; i < BATCH; ++i) {
        lang::analytics::Event event;
        event.timestamp = stamp++;
        event.name = "stage_progress";
        event.parameters = parameters(i);
        event.parameters["nonce"] = std::to_string(stamp * 2654435761LL);  // keeps the file from compressing away
        queue.pushLoggedEvent(event);
      }
      dispatcher.flushPendingEvents();
    }
    return readFile(f.logFile());
  }();
  return bytes;
}

void prepare(benchmark::State& state) {
  Fixture& f = fixture();
  if (state.range(0))
    writeFile(f.logFile(), megabyteLog());
  else
    std::filesystem::remove(f.logFile());
}

// The plain side of a flush: the batch converted and written by hand.
void plainFlush(Fixture& f) {
  std::vector<lang::analytics::Event> events;
  events.reserve(BATCH);
  for (int i = 0; i < BATCH; ++i) {
    lang::analytics::Event event;
    event.timestamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    event.name = "stage_progress";
    event.parameters = parameters(i);
    events.push_back(std::move(event));
  }
  vnt::analytics::StoredLogs logs;
  std::string const existing = readFile(f.logFile());
  if (!existing.empty()) logs.ParseFromString(gunzip(existing));
  vnt::analytics::EventLog* log = nullptr;
  for (vnt::analytics::EventLog& stored : *logs.mutable_eventlogs())
    if (stored.identitytoken() == TOKEN) log = &stored;
  if (!log) {
    log = logs.add_eventlogs();
    log->set_identitytoken(TOKEN);
  }
  for (lang::analytics::Event const& event : events) {
    vnt::analytics::Event* converted = log->add_events();
    converted->set_type(event.name);
    converted->set_timestamp(timeText(event.timestamp));
    for (auto const& entry : event.parameters) {
      vnt::analytics::Parameter* parameter = converted->add_parameters();
      parameter->set_key(entry.first);
      parameter->set_value(entry.second);
    }
  }
  writeSynced(f.logFile(), gzip(logs.SerializeAsString()));
}

// Per stored-log argument, one figure per run: the median over its iterations of
// vnt's rate over the plain code's.
std::map<int64_t, benchsupport::RunFigures> s_flushRatios;
bool s_vntFirst = true;

// Both sides in every iteration, the order flipping every iteration: whichever runs
// second finds the heap the first one left, so each side runs second half the time.
// The iteration's time is the two batches together.
void BM_Flush_pair(benchmark::State& state) {
  Fixture& f = fixture();
  vnt::analytics::EventQueue queue(30);
  vnt::analytics::AnalyticsLogListener listener(nullptr, &queue);
  vnt::analytics::EventDispatcher dispatcher(f.identity.get(), &queue, 3600 * 1000, CAP);
  listener.startListening();
  // The dispatcher asks for the server time once, before its first flush.
  lang::analytics::log("warm_up", parameters(0));
  dispatcher.flushPendingEvents();
  std::vector<double> ratios;
  for (auto _ : state) {
    double seconds[2] = {0, 0};  // vnt, plain
    for (int turn = 0; turn < 2; ++turn) {
      bool const vnt = (turn == 0) == s_vntFirst;
      prepare(state);
      auto const start = std::chrono::steady_clock::now();
      if (vnt) {
        for (int i = 0; i < BATCH; ++i) lang::analytics::log("stage_progress", parameters(i));
        dispatcher.flushPendingEvents();
      } else {
        plainFlush(f);
      }
      seconds[vnt ? 0 : 1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    s_vntFirst = !s_vntFirst;
    if (seconds[0] > 0) ratios.push_back(seconds[1] / seconds[0]);
    state.SetIterationTime(seconds[0] + seconds[1]);
  }
  listener.stopListening();
  s_flushRatios[state.range(0)].add(state.iterations(), benchsupport::spreadOf(ratios).median);
  state.SetItemsProcessed(state.iterations() * BATCH * 2);
}

// The plain side of an append: a bounded queue that drops its oldest event when
// full, as the pipeline's queue does.
class PlainEventQueue {
 public:
  void push(lang::analytics::Event&& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.size() >= vnt::analytics::EventQueue::MAX_SIZE) m_events.pop_front();
    m_events.push_back(std::move(event));
  }

 private:
  std::mutex m_mutex;
  std::deque<lang::analytics::Event> m_events;
};

void BM_Append_vnt(benchmark::State& state) {
  vnt::analytics::EventQueue queue(30);
  vnt::analytics::AnalyticsLogListener listener(nullptr, &queue);
  listener.startListening();
  std::map<std::string, std::string> const event = parameters(7);
  for (auto _ : state) lang::analytics::log("stage_progress", event);
  listener.stopListening();
  state.SetItemsProcessed(state.iterations());
}

void BM_Append_plain(benchmark::State& state) {
  PlainEventQueue queue;
  std::map<std::string, std::string> const event = parameters(7);
  for (auto _ : state) {
    lang::analytics::Event copy;
    copy.timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    copy.name = "stage_progress";
    copy.parameters = event;
    queue.push(std::move(copy));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Append_vnt)->Name("Append/vnt");
BENCHMARK(BM_Append_plain)->Name("Append/plain");
BENCHMARK(BM_Flush_pair)->Name("Flush1000/pair_vnt_and_plain")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 5);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchsupport::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nvnt against the plain code: median (range)\n");
  // The append rows run on one thread: CPU time, interleaved repetitions.
  reporter.printRatio("append one event", "Append/vnt", "Append/plain", false, "");
  // The flush waits for the disk: wall-clock time of the two sides of each iteration;
  // median (range) of the runs' medians.
  for (auto const& [stored, ratios] : s_flushRatios) {
    benchsupport::Spread const ratio = benchsupport::spreadOf(ratios.figures());
    std::printf("  %-40s %-22s rate  goal: at least 0.8x\n",
                stored ? "flush 1000 events over a 1 MB log" : "flush 1000 events, no stored log",
                benchsupport::ratioText(ratio).c_str());
  }
  benchmark::Shutdown();
  return 0;
}
