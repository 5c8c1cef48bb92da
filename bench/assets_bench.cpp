// One 64 MiB asset from the loopback test cloud: vnt::Assets::load (listing, then
// the download streamed to the asset folder, with a progress callback) beside a
// bare libcurl easy download of the same file into a file. Rows alternate within
// each iteration. Counters: "progress/MiB" (progress reports per MiB downloaded)
// and "peakAddedMiB" (the most the process's peak resident size rose during one
// load, after the kernel's peak mark was reset).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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
  testsupport::TempFolder folder;
  vnt::Application::initializeWithPath(folder.path());
  testcloud::TestCloud cloud;
  testcloud::assetService(cloud).add(cloud, "big.bin", std::string(kAssetSize, 'a'), "h1");
  std::string const url = cloud.url(testcloud::AssetServiceState::filePath("big.bin"));

  vnt::Identity::Params params;
  params.serverUrl = cloud.serverUrl();
  params.clientId = cloud.clientId();
  params.clientVersion = "1.0";
  params.clientSecret = cloud.clientSecret();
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
  for (auto _ : state) {
    std::filesystem::remove(folder.path() + "/assets_service/big.bin");
    vnt::storage::SecureStorage().set("assets#big.bin", "");
    bool done = false, ok = false;
    resetPeak();
    long const before = peakKiB();
    auto start = std::chrono::steady_clock::now();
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
    vntSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakAdded = std::max(peakAdded, double(peakKiB() - before) / 1024.0);

    start = std::chrono::steady_clock::now();
    if (!curlDownload(url, folder.path() + "/curl.bin")) {
      state.SkipWithError("curl failed");
      return;
    }
    curlSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double const mib = double(kAssetSize >> 20) * double(state.iterations());
  state.counters["vntMiB/s"] = mib / vntSeconds;
  state.counters["curlMiB/s"] = mib / curlSeconds;
  state.counters["ratio"] = (mib / vntSeconds) / (mib / curlSeconds);
  state.counters["progress/MiB"] = reports / mib;
  state.counters["peakAddedMiB"] = peakAdded;
}

BENCHMARK(assetDownload)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
