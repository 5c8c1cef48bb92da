// Two processes of one game downloading one URL into one cache folder: one
// process's download must not write into the other's temporary file, so the
// file a cache announces as downloaded is the whole body.
//
// This program stands in for rename() to stop the parent's download just before
// its temporary file is renamed into place, while a child starts its own
// download of the same URL.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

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

}  // namespace
