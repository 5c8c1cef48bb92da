// Sequential GET round trips on loopback: net::HttpRequest against a bare libcurl
// easy loop that, like net::HttpRequest, makes a new handle (and so a new
// connection) per request. Both talk to the same loopback test server.
//
// Loopback round trips drift and have long tails with whatever else the machine
// does, so one row alternates the two kinds request by request (the order
// flipping every iteration) and compares the medians of their wall times; the
// ratio printed is the median (range) of that comparison over the repetitions.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "net/HttpRequest.h"
#include "support/HttpServer.h"

namespace {

size_t const kBodySize = 256;

bool vntGet(std::string const& url) {
  net::HttpRequest request;
  net::HttpResponse response = request.get(url);
  benchmark::DoNotOptimize(response.body.data());
  return response.status == 200 && response.body.size() == kBodySize;
}

size_t collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

bool curlGet(std::string const& url) {
  CURL* handle = curl_easy_init();
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(handle) == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(handle);
  benchmark::DoNotOptimize(body.data());
  return status == 200 && body.size() == kBodySize;
}

double microseconds(bool (*get)(std::string const&), std::string const& url, bool& ok) {
  auto start = std::chrono::steady_clock::now();
  ok = get(url) && ok;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

struct Totals {
  std::vector<double> vnt, curl;
  benchsupport::RunFigures ratios;  // of the medians, one per run
} s_totals;

void getPairs(benchmark::State& state) {
  testsupport::HttpServer server;
  server.route("GET", "/bench", testsupport::Reply::json(200, std::string(kBodySize, 'x')));
  std::string const url = server.url("/bench");
  bool vntFirst = true;
  std::vector<double> vnt, curl;
  for (auto _ : state) {
    bool ok = true;
    if (vntFirst) {
      vnt.push_back(microseconds(vntGet, url, ok));
      curl.push_back(microseconds(curlGet, url, ok));
    } else {
      curl.push_back(microseconds(curlGet, url, ok));
      vnt.push_back(microseconds(vntGet, url, ok));
    }
    vntFirst = !vntFirst;
    if (!ok) state.SkipWithError("bad response");
  }
  state.counters["vnt_median_us"] = percentile(vnt, 0.5);
  state.counters["curl_median_us"] = percentile(curl, 0.5);
  state.counters["ratio"] = percentile(vnt, 0.5) / percentile(curl, 0.5);
  if (!vnt.empty() && percentile(curl, 0.5) > 0)
    s_totals.ratios.add(state.iterations(), percentile(vnt, 0.5) / percentile(curl, 0.5));
  s_totals.vnt.insert(s_totals.vnt.end(), vnt.begin(), vnt.end());
  s_totals.curl.insert(s_totals.curl.end(), curl.begin(), curl.end());
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("net/GET_pair_vnt_and_curl", getPairs)->UseRealTime()->MinTime(2.0)->Repetitions(5);
  benchmark::RunSpecifiedBenchmarks();
  if (s_totals.vnt.empty()) return 0;
  std::printf("\nWall time per GET over %zu pairs (microseconds):\n", s_totals.vnt.size());
  std::printf("  %-22s %8s %8s %8s\n", "", "p10", "median", "p90");
  for (auto const& row : {std::make_pair("net::HttpRequest", &s_totals.vnt), std::make_pair("bare libcurl", &s_totals.curl)}) {
    std::printf("  %-22s %8.1f %8.1f %8.1f\n", row.first, percentile(*row.second, 0.1), percentile(*row.second, 0.5),
                percentile(*row.second, 0.9));
  }
  std::printf("Ratio of medians (net::HttpRequest / bare libcurl), per repetition: %s   goal: at most 1.1x\n",
              benchsupport::ratioText(benchsupport::spreadOf(s_totals.ratios.figures())).c_str());
  return 0;
}
