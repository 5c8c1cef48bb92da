// Two processes of one game downloading one URL into one cache folder: one
// process's download must not write into the other's temporary file, so the
// file a cache announces as downloaded is the whole body.
//
// This program stands in for rename() to stop the parent's download just before
// its temporary file is renamed into place, while a child starts its own
// download of the same URL.
//
// A download killed mid-body leaves its temporary file; the next download of the
// URL removes it, but never the temporary of a download still under way.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CacheFixture.h"
#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/HttpServer.h"
#include "support/TempFolder.h"
#include "vnt/ContentCache.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

char const* const FOLDER = "sharedCache";

// Set while the parent's next rename into FOLDER is to wait for the child.
std::atomic<bool> s_armed(false);
std::function<void()>& beforeRename() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

extern "C" int rename(char const* from, char const* to) noexcept {
  using Rename = int (*)(char const*, char const*);
  static Rename const real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (std::strstr(to, FOLDER) && s_armed.exchange(false)) beforeRename()();
  return real(from, to);
}

namespace {

using profilestest::Announcements;
using testsupport::HttpServer;
using testsupport::Reply;

std::string const kBody = "the whole picture";

// A second process on the parent's cache folder: downloads the URL, whose answer
// the parent holds back until this process is killed.
TEST(CacheProcessesChild, DISABLED_Downloader) {
  io::detail::setFileCachePath(testsupport::childVariable("VNT_TEST_CACHE"));
  vnt::ContentCache cache(FOLDER, 1 << 20);
  Announcements done(cache);
  cache.request(testsupport::childVariable("VNT_TEST_URL"), "");
  EXPECT_TRUE(done.waitFor(1));
}

TEST(CacheProcesses, ADownloadOfTheSameUrlByAnotherProcessDoesNotSpoilTheAnnouncedFile) {
  std::filesystem::remove_all(profilestest::cachePath(FOLDER));
  HttpServer server;
  std::atomic<int> requests(0);
  server.route("GET", "/pic.png", [&requests](testsupport::Request const&) {
    return ++requests == 1 ? Reply::text(200, kBody) : Reply::stalled();
  });
  std::string const url = server.url("/pic.png");

  // Once the body is in the temporary file, the child starts its download and
  // the rename waits until the child's request arrived: its file is open by then.
  std::unique_ptr<testsupport::ChildProcess> child;
  beforeRename() = [&] {
    child.reset(new testsupport::ChildProcess(
        "CacheProcessesChild.DISABLED_Downloader",
        {"VNT_TEST_CACHE=" + io::detail::fileCachePath(), "VNT_TEST_URL=" + url}));
    EXPECT_TRUE(server.waitForRequests(2, std::chrono::seconds(30)));
  };
  s_armed = true;

  vnt::ContentCache cache(FOLDER, 1 << 20);
  Announcements done(cache);
  cache.requestData(url);
  ASSERT_TRUE(done.waitFor(1));
  ASSERT_TRUE(done.calls()[0].second);
  std::string const path = cache.get(url);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(kBody, testsupport::readFile(path));
  std::vector<unsigned char> const bytes = cache.getData(url);
  EXPECT_EQ(kBody, std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(child);
  child.reset();  // killed while its answer is held
  server.stop();
}

// The temporaries in the cache folder; none while it is missing.
std::vector<std::string> temporaries() {
  std::vector<std::string> names;
  std::error_code error;  // the folder may not be made yet
  for (auto const& entry : std::filesystem::directory_iterator(profilestest::cachePath(FOLDER), error)) {
    std::string const name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Waits (bounded) until a temporary in the folder holds part of a body: the
// child's download is under way.
bool waitForPartialTemporary() {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    for (std::string const& name : temporaries()) {
      std::error_code error;
      if (std::filesystem::file_size(profilestest::cachePath(FOLDER) + "/" + name, error) > 0) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Another process: nothing to wait on but the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A server whose first answer of the URL trickles a body far too long to end
// while the test runs (never silent long enough to count as stalled); later
// answers are whole.
class TricklingServer {
 public:
  TricklingServer() {
    m_server.route("GET", "/big.bin", [this](testsupport::Request const&) {
      return ++m_requests == 1 ? Reply::text(200, std::string(1 << 20, 'x')).trickled(std::chrono::milliseconds(1))
                               : Reply::text(200, kBody);
    });
  }
  std::string url() const { return m_server.url("/big.bin"); }
  HttpServer& server() { return m_server; }

 private:
  std::atomic<int> m_requests{0};
  HttpServer m_server;
};

TEST(CacheProcesses, TheNextDownloadRemovesTheTemporaryOfADownloadKilledMidBody) {
  std::filesystem::remove_all(profilestest::cachePath(FOLDER));
  TricklingServer server;
  {
    testsupport::ChildProcess child("CacheProcessesChild.DISABLED_Downloader",
                                    {"VNT_TEST_CACHE=" + io::detail::fileCachePath(), "VNT_TEST_URL=" + server.url()});
    ASSERT_TRUE(waitForPartialTemporary());
  }  // killed with SIGKILL mid-body
  ASSERT_EQ(1u, temporaries().size());

  vnt::ContentCache cache(FOLDER, 1 << 20);
  Announcements done(cache);
  cache.request(server.url(), "");
  ASSERT_TRUE(done.waitFor(1));
  ASSERT_TRUE(done.calls()[0].second);
  std::string const path = cache.get(server.url());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(kBody, testsupport::readFile(path));
  EXPECT_TRUE(temporaries().empty());
  server.server().stop();
}

TEST(CacheProcesses, ADownloadLeavesTheTemporaryOfAnotherProcesssDownloadUnderWay) {
  std::filesystem::remove_all(profilestest::cachePath(FOLDER));
  TricklingServer server;
  testsupport::ChildProcess child("CacheProcessesChild.DISABLED_Downloader",
                                  {"VNT_TEST_CACHE=" + io::detail::fileCachePath(), "VNT_TEST_URL=" + server.url()});
  ASSERT_TRUE(waitForPartialTemporary());
  std::vector<std::string> const live = temporaries();
  ASSERT_EQ(1u, live.size());

  vnt::ContentCache cache(FOLDER, 1 << 20);
  Announcements done(cache);
  cache.request(server.url(), "");
  ASSERT_TRUE(done.waitFor(1));
  ASSERT_TRUE(done.calls()[0].second);
  EXPECT_EQ(kBody, testsupport::readFile(cache.get(server.url())));
  // Checked after the download, which cleaned the folder first.
  EXPECT_EQ(live, temporaries());
  server.server().stop();
}

}  // namespace
