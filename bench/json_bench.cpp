// Parse and write times of util::JSON against nlohmann/json and RapidJSON's DOM on
// reply-like documents and on leaderboards of 1 KB, 100 KB, 1 MB and 10 MB; ends
// with a table of ratios (ours / theirs in CPU time, the three libraries side by side
// in every iteration of the "side-by-side/" rows: median (range)) and, per size, the peak memory and page faults of one parse
// in each library, each measured in a freshly started process of its own (this
// program run again; memory from the system: resident-set high-water mark).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "SideBySide.h"
#include "util/JSON.h"

namespace {

// Deterministic documents shaped like the cloud services' replies.
class Corpus {
 public:
  Corpus() : m_random(20240601) {}

  std::string profile() {
    std::string s = "{\"status\":200,\"data\":{\"user\":{\"id\":\"" + id() + "\",\"name\":\"Pl\xC3\xA4yer " +
                    std::to_string(number(1, 99999)) + "\",\"level\":" + std::to_string(number(1, 80)) +
                    ",\"xp\":" + std::to_string(number(0, 10000000)) + ",\"verified\":true,\"avatar\":null,";
    s += "\"social\":[";
    for (int i = 0; i < 4; ++i) {
      s += (i ? "," : "") + std::string("{\"network\":\"net") + std::to_string(i) + "\",\"uid\":\"" + id() +
           "\",\"linked\":" + std::to_string(1600000000000LL + number(0, 99999999)) + "}";
    }
    s += "],\"stats\":{";
    for (int i = 0; i < 40; ++i) {
      s += (i ? "," : "") + std::string("\"stat_") + std::to_string(i) + "\":" + real();
    }
    s += "},\"flags\":[";
    for (int i = 0; i < 20; ++i) s += (i ? "," : "") + std::string(i % 3 ? "true" : "false");
    s += "]}},\"servertime\":" + std::to_string(1700000000000LL + number(0, 999999)) + "}";
    return s;
  }

  std::string catalog(int products) {
    std::string s = "{\"products\":[";
    for (int i = 0; i < products; ++i) {
      s += (i ? "," : "") + std::string("{\"sku\":\"com.game.item.") + std::to_string(i) +
           "\",\"title\":\"Gem pack \xE2\x82\xAC" + std::to_string(i) +
           "\",\"description\":\"A bag of shiny gems for your collection, limited offer\",\"price\":" +
           std::to_string(number(0, 99)) + ".99,\"currency\":\"EUR\",\"amount\":" + std::to_string(number(1, 5000)) +
           ",\"consumable\":" + (i % 2 ? "true" : "false") + ",\"tags\":[\"sale\",\"gems\",\"featured\"]}";
    }
    return s + "],\"etag\":\"" + id() + "\"}";
  }

  // A leaderboard of about `bytes` bytes (entries > 0), or of `entries` entries.
  std::string leaderboard(int entries, size_t bytes = 0) {
    std::string s = "{\"board\":\"weekly\",\"entries\":[";
    for (int i = 0; bytes ? s.size() + 2 < bytes : i < entries; ++i) {
      s += (i ? "," : "") + std::string("{\"rank\":") + std::to_string(i + 1) + ",\"score\":" +
           std::to_string(number(0, 2000000000)) + ",\"user\":\"" + id() + "\",\"name\":\"player_" +
           std::to_string(number(0, 1000000)) + "\",\"time\":" + real() + "}";
    }
    return s + "]}";
  }

  std::string config() {
    std::string s = "{\"config\":{";
    for (int i = 0; i < 30; ++i) {
      s += (i ? "," : "") + std::string("\"section") + std::to_string(i) + "\":{\"enabled\":" +
           (i % 4 ? "true" : "false") + ",\"url\":\"https:\\/\\/svc" + std::to_string(i) +
           ".example.com\\/v1\\/path\",\"retries\":" + std::to_string(number(0, 9)) + ",\"interval\":" + real() +
           "}";
    }
    return s + "}}";
  }

 private:
  std::string id() {
    static char const digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 24; ++i) s += digits[number(0, 15)];
    return s;
  }
  long long number(long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(m_random);
  }
  std::string real() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", std::uniform_real_distribution<double>(-1000, 100000)(m_random));
    return buffer;
  }

  std::mt19937_64 m_random;
};

struct Document {
  std::string name;
  std::string text;
  bool sized = false;  // one of the leaderboards of a given size
};

std::vector<Document> const& documents() {
  static std::vector<Document> const s_documents = [] {
    Corpus corpus;
    std::vector<Document> docs;
    docs.push_back({"profile", corpus.profile()});
    docs.push_back({"catalog", corpus.catalog(20)});
    docs.push_back({"leaderboard", corpus.leaderboard(40)});
    docs.push_back({"config", corpus.config()});
    docs.push_back({"1KB", corpus.leaderboard(0, 1000), true});
    docs.push_back({"100KB", corpus.leaderboard(0, 100 * 1000), true});
    docs.push_back({"1MB", corpus.leaderboard(0, 1000 * 1000), true});
    docs.push_back({"10MB", corpus.leaderboard(0, 10 * 1000 * 1000), true});
    return docs;
  }();
  return s_documents;
}

// Every parse row parses once before timing: the rows show a program that parses
// again and again, not the first touch of the process's memory.
void parseOnce(int library, std::string const& text);

void parseVnt(benchmark::State& state, std::string const& text) {
  parseOnce(0, text);
  for (auto _ : state) {
    util::JSON value;
    value.parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void parseNlohmann(benchmark::State& state, std::string const& text) {
  parseOnce(1, text);
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void parseRapid(benchmark::State& state, std::string const& text) {
  parseOnce(2, text);
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void writeVnt(benchmark::State& state, std::string const& text) {
  util::JSON value;
  value.parse(text);
  for (auto _ : state) {
    std::string out = value.toString(false);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void writeNlohmann(benchmark::State& state, std::string const& text) {
  nlohmann::json const value = nlohmann::json::parse(text);
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void writeRapid(benchmark::State& state, std::string const& text) {
  rapidjson::Document value;
  value.Parse(text.c_str(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    std::string out(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

char const* const LIBRARIES[] = {"vnt", "nlohmann", "rapidjson"};

// The ratio rows: per operation and document, the three libraries side by side in
// every iteration, each doing the operation `times` times (about 100 KB of text).
void sideBySide(benchmark::State& state, std::string const& op, Document const* doc) {
  std::string const& text = doc->text;
  int const times = static_cast<int>(std::max<size_t>(1, 100000 / text.size()));
  std::vector<std::function<void()>> sides;
  util::JSON vntValue;
  vntValue.parse(text);
  nlohmann::json const nlohmannValue = nlohmann::json::parse(text);
  rapidjson::Document rapidValue;
  rapidValue.Parse(text.c_str(), text.size());
  if (op == "parse") {
    for (int library = 0; library < 3; ++library) {
      parseOnce(library, text);
      sides.push_back([library, &text, times] {
        for (int i = 0; i < times; ++i) parseOnce(library, text);
      });
    }
  } else {
    sides.push_back([&vntValue, times] {
      for (int i = 0; i < times; ++i) {
        std::string out = vntValue.toString(false);
        benchmark::DoNotOptimize(out);
      }
    });
    sides.push_back([&nlohmannValue, times] {
      for (int i = 0; i < times; ++i) {
        std::string out = nlohmannValue.dump();
        benchmark::DoNotOptimize(out);
      }
    });
    sides.push_back([&rapidValue, times] {
      for (int i = 0; i < times; ++i) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        rapidValue.Accept(writer);
        std::string out(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(out);
      }
    });
  }
  benchsupport::SideBySideRuns::run(state, op + "/" + doc->name, sides);
}

// Documents of this size and above run a fixed number of timed iterations (after
// the untimed parse every row starts with), whatever one of them takes.
size_t const LARGE_DOCUMENT = 5 * 1000 * 1000;
int const LARGE_ITERATIONS = 10;

// One parse of `text` by library `library`, the value destroyed at the end.
void parseOnce(int library, std::string const& text) {
  if (library == 0) {
    util::JSON value;
    value.parse(text);
    benchmark::DoNotOptimize(value);
  } else if (library == 1) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  } else {
    rapidjson::Document value;
    value.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(value);
  }
}

long statusKilobytes(char const* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t const length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

struct Memory {
  double peakMegabytes = -1;  // resident high-water mark above the resident size before
  double faultsPerParse = -1;  // minor page faults of each of the later parses
};

char const* const kMemoryChildFlag = "--json-memory-child";

// The child's side, in a process started afresh for it (its heap holds nothing of
// any earlier parse): reads the document, then one parse to warm up and 3 more. The
// peak covers all four (the first parse's growth counts); faults count the last
// three, which show whether memory is handed back to the system and faulted in
// again every time. Prints "<peak MB> <faults per parse>".
int memoryChild(int library, char const* path) {
  std::ifstream in(path, std::ios::binary);
  std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return 1;
  // Resets the high-water mark to the current resident size.
  if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
  long const before = statusKilobytes("VmRSS:");
  parseOnce(library, text);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  long const faults = usage.ru_minflt;
  for (int i = 0; i < 3; ++i) parseOnce(library, text);
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.6f %.6f\n", static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024.0,
              static_cast<double>(usage.ru_minflt - faults) / 3.0);
  return 0;
}

// Starts this program afresh as the child of one measurement.
Memory measureMemory(int library, std::string const& path) {
  char self[4096];
  ssize_t const length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  self[length] = '\0';
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::string const which = std::to_string(library);
  pid_t const child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    char* const args[] = {self, const_cast<char*>(kMemoryChildFlag), const_cast<char*>(which.c_str()),
                          const_cast<char*>(path.c_str()), nullptr};
    execv(self, args);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; child > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  Memory m;
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(out.c_str(), "%lf %lf", &m.peakMegabytes, &m.faultsPerParse) != 2)
    return {};
  return m;
}

// Per size, every library measured kMemoryRounds times, the order of the libraries
// rotating from round to round; figures are medians, the ratio vnt / nlohmann is
// paired within each round: median (range).
int const kMemoryRounds = 3;

void printMemory() {
  char folder[] = "/tmp/vnt-json-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  std::printf("\nOne parse in a freshly started process: peak resident growth (MB) and minor page faults per\n"
              "parse, medians of %d rounds; vnt/nl: ratio of the peaks, median (range)\n",
              kMemoryRounds);
  std::printf("%-8s %10s %10s %10s %22s %10s %10s %10s\n", "document", "vnt MB", "nlohm MB", "rapid MB", "vnt/nl",
              "vnt flt", "nlohm flt", "rapid flt");
  for (Document const& doc : documents()) {
    if (!doc.sized) continue;
    std::string const path = std::string(folder) + "/" + doc.name + ".json";
    {
      std::ofstream out(path, std::ios::binary);
      out << doc.text;
    }
    std::vector<double> peak[3], faults[3];
    for (int round = 0; round < kMemoryRounds; ++round) {
      for (int k = 0; k < 3; ++k) {
        int const library = (round + k) % 3;
        Memory const m = measureMemory(library, path);
        peak[library].push_back(m.peakMegabytes);
        faults[library].push_back(m.faultsPerParse);
      }
    }
    std::remove(path.c_str());
    using benchsupport::spreadOf;
    std::printf("%-8s %10.2f %10.2f %10.2f %22s %10.0f %10.0f %10.0f\n", doc.name.c_str(), spreadOf(peak[0]).median,
                spreadOf(peak[1]).median, spreadOf(peak[2]).median,
                benchsupport::ratioText(benchsupport::pairedRatios(peak[0], peak[1])).c_str(),
                spreadOf(faults[0]).median, spreadOf(faults[1]).median, spreadOf(faults[2]).median);
  }
  rmdir(folder);
}

// The ratio table: CPU time (every row runs on one thread), from the side-by-side
// rows: median (range) of the repetitions' medians.
void printRatios(benchsupport::SideBySideReporter const& reporter) {
  std::printf("\nRatios of CPU times (vnt / other; below 1 means vnt is faster), side by side in every\n"
              "iteration: median (range) of the repetitions' medians\n");
  std::printf("%-6s %-12s %10s %22s %22s %10s\n", "op", "document", "bytes", "vs nlohmann", "vs rapidjson",
              "vnt ns/B");
  for (char const* op : {"parse", "write"}) {
    for (Document const& doc : documents()) {
      std::string names[3];
      for (int i = 0; i < 3; ++i) names[i] = std::string(op) + "/" + LIBRARIES[i] + "/" + doc.name;
      std::string const key = std::string(op) + "/" + doc.name;
      benchsupport::Spread const nl = benchsupport::spreadOf(benchsupport::SideBySideRuns::sideRatios(key, 1));
      benchsupport::Spread const rapid = benchsupport::spreadOf(benchsupport::SideBySideRuns::sideRatios(key, 2));
      if (nl.count == 0 || rapid.count == 0) continue;
      std::printf("%-6s %-12s %10zu %22s %22s %10.2f\n", op, doc.name.c_str(), doc.text.size(),
                  benchsupport::ratioText(nl).c_str(), benchsupport::ratioText(rapid).c_str(),
                  benchsupport::spreadOf(reporter.times(names[0])).median / static_cast<double>(doc.text.size()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kMemoryChildFlag) == 0) return memoryChild(std::atoi(argv[2]), argv[3]);
  using Function = void (*)(benchmark::State&, std::string const&);
  struct Operation {
    char const* prefix;
    Function functions[3];
  } const operations[] = {{"parse/", {parseVnt, parseNlohmann, parseRapid}},
                          {"write/", {writeVnt, writeNlohmann, writeRapid}}};
  for (Document const& doc : documents()) {
    // A slow parse of a large document would otherwise be timed once or twice.
    bool const large = doc.text.size() >= LARGE_DOCUMENT;
    for (Operation const& operation : operations) {
      for (int i = 0; i < 3; ++i) {
        benchmark::internal::Benchmark* row = benchmark::RegisterBenchmark(
            (std::string(operation.prefix) + LIBRARIES[i] + "/" + doc.name).c_str(), operation.functions[i],
            doc.text);
        if (large) row->Iterations(LARGE_ITERATIONS);
      }
      benchmark::internal::Benchmark* row = benchmark::RegisterBenchmark(
          (std::string("side-by-side/") + operation.prefix + doc.name).c_str(), sideBySide,
          std::string(operation.prefix, std::strlen(operation.prefix) - 1), &doc);
      if (large) row->Iterations(LARGE_ITERATIONS);
    }
  }
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 9);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchsupport::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  printMemory();
  benchmark::Shutdown();
  return 0;
}
