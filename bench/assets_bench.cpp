// One 64 MiB asset from the loopback test cloud: vnt::Assets::load (listing, then
// the download streamed to the asset folder, with a progress callback) beside a
// bare libcurl easy download of the same file into a file. Both run in each
// iteration, the order flipping every iteration; "ratio" is the median of vnt's
// rate over curl's per iteration ("ratio_min", "ratio_max" its range). Counters: "progress/MiB" (progress reports per MiB downloaded)
// and "peakAddedMiB" (the most the process's peak resident size rose during one
// load, after the kernel's peak mark was reset). The test cloud runs in a child
// process, so that the peak is the SDK's own and not the server's copies of the file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SideBySide.h"
#include "support/TempFolder.h"
#include "support/cloud/AssetService.h"
#include "support/cloud/TestCloud.h"
#include "vnt/Application.h"
#include "vnt/Assets.h"
#include "vnt/Identity.h"
#include "vnt/storage/SecureStorage.h"

namespace {

size_t const kAssetSize = 64u << 20;

// The process's peak resident size in KiB (VmHWM).
long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
  return 0;
}

// Lowers the peak mark to the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The test cloud with the asset, in a forked child that serves until the parent
// closes its end of the pipe (or exits).
class CloudProcess {
 public:
  CloudProcess() {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(up[0]);
      close(down[1]);
      serve(up[1], down[0]);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    m_keepAlive = down[1];
    if (m_pid < 0) {
      close(up[0]);
      return;
    }
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(up[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    close(up[0]);
    std::istringstream lines(text);
    std::getline(lines, serverUrl);
    std::getline(lines, clientId);
    std::getline(lines, clientSecret);
    std::getline(lines, url);
  }
  ~CloudProcess() {
    if (m_keepAlive >= 0) close(m_keepAlive);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  bool running() const { return m_pid > 0 && !url.empty(); }

  std::string serverUrl, clientId, clientSecret, url;

 private:
  static void serve(int up, int down) {
    {
      testcloud::TestCloud cloud;
      testcloud::assetService(cloud).add(cloud, "big.bin", std::string(kAssetSize, 'a'), "h1");
      std::string const text = cloud.serverUrl() + "\n" + cloud.clientId() + "\n" + cloud.clientSecret() + "\n" +
                               cloud.url(testcloud::AssetServiceState::filePath("big.bin")) + "\n";
      bool const sent = write(up, text.data(), text.size()) == ssize_t(text.size());
      close(up);
      char byte;
      while (sent && read(down, &byte, 1) > 0) {
      }
    }
    close(down);
  }

  pid_t m_pid = -1;
  int m_keepAlive = -1;
};

bool pumpUntil(bool const& done) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vnt::Application::update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

size_t toFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

bool curlDownload(std::string const& url, std::string const& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &toFile);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
  long status = 0;
  if (curl_easy_perform(handle) == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(handle);
  std::fclose(file);
  return status == 200;
}

void assetDownload(benchmark::State& state) {
  // Forked once, on the first run, before this process starts any thread of its own;
  // the child serves until the program ends.
  static CloudProcess cloud;
  if (!cloud.running()) {
    state.SkipWithError("no test cloud");
    return;
  }
  std::string const url = cloud.url;
  testsupport::TempFolder folder;
  vnt::Application::initializeWithPath(folder.path());

  vnt::Identity::Params params;
  params.serverUrl = cloud.serverUrl;
  params.clientId = cloud.clientId;
  params.clientVersion = "1.0";
  params.clientSecret = cloud.clientSecret;
  vnt::Identity identity(params);
  bool loggedIn = false, failed = false;
  identity.login(vnt::Identity::LOGIN_AUTO, [&] { loggedIn = true; }, [&](int, std::string const&) {
    failed = loggedIn = true;
  });
  if (!pumpUntil(loggedIn) || failed) {
    state.SkipWithError("no login");
    return;
  }
  vnt::Assets assets(&identity);

  double vntSeconds = 0, curlSeconds = 0, reports = 0, peakAdded = 0;
  std::vector<double> ratios;  // of the rates, one per iteration
  bool vntFirst = true;
  for (auto _ : state) {
    double vntTime = 0, curlTime = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) != vntFirst) {
        auto const start = std::chrono::steady_clock::now();
        if (!curlDownload(url, folder.path() + "/curl.bin")) {
          state.SkipWithError("curl failed");
          return;
        }
        curlTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        continue;
      }
      std::filesystem::remove(folder.path() + "/assets_service/big.bin");
      vnt::storage::SecureStorage().set("assets#big.bin", "");
      bool done = false, ok = false;
      resetPeak();
      long const before = peakKiB();
      auto const start = std::chrono::steady_clock::now();
      assets.load({"big.bin"}, [&](std::map<std::string, std::string> const&) { done = ok = true; },
                  [&](std::vector<std::string> const&, std::vector<std::string> const&, vnt::Assets::ErrorCode,
                      std::string const&) { done = true; },
                  [&](std::map<std::string, std::string> const&, std::vector<std::string> const&, double, double) {
                    ++reports;
                  });
      if (!pumpUntil(done) || !ok) {
        state.SkipWithError("load failed");
        return;
      }
      vntTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      peakAdded = std::max(peakAdded, double(peakKiB() - before) / 1024.0);
    }
    vntFirst = !vntFirst;
    vntSeconds += vntTime;
    curlSeconds += curlTime;
    ratios.push_back(curlTime / vntTime);
  }
  double const mib = double(kAssetSize >> 20) * double(state.iterations());
  benchsupport::Spread const ratio = benchsupport::spreadOf(ratios);
  state.counters["vntMiB/s"] = mib / vntSeconds;
  state.counters["curlMiB/s"] = mib / curlSeconds;
  // vnt's rate / curl's, per iteration: median and range.
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_min"] = ratio.min;
  state.counters["ratio_max"] = ratio.max;
  state.counters["progress/MiB"] = reports / mib;
  state.counters["peakAddedMiB"] = peakAdded;
}

BENCHMARK(assetDownload)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
