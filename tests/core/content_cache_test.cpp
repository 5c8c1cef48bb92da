/*
 * Runs ContentCache against servers inside the test process and compares what it announces, which
 * files lie in its folder and how many requests the servers saw. A test typically requests a URL,
 * waits on an Announcements object and then asks for the path or the bytes. The awaited count is
 * cumulative for that object, so a later step waits for a higher number. A request takes a
 * reference on its URL's entry, and references decide which files eviction may delete. All folders
 * share one cache root, so each test uses a folder name of its own. Where two downloads must
 * overlap, the server holds one reply back until the test releases it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CacheFixture.h"
#include "io/CacheFileSystem.h"
#include "support/TempFolder.h"
#include "support/HttpServer.h"
#include "support/TcpServer.h"
#include "util/SHA1.h"
#include "vnt/Cloud.h"
#include "vnt/ContentCache.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using profilestest::Announcements;
using profilestest::cachePath;
using testsupport::HttpServer;
using testsupport::Reply;
namespace fs = std::filesystem;

// A folder of the cache root, emptied (tests repeat in one process).
std::string fresh(std::string const& folder) {
  // A file left by an earlier run would be reused without a download and upset the request counts.
  fs::remove_all(cachePath(folder));
  return folder;
}

// The expected name is the SHA-1 of the complete URL text, then a dot and the extension. With an
// empty extension the dot is left out too.
std::string fileOf(std::string const& folder, std::string const& url, std::string const& extension) {
  return cachePath(folder + "/" + util::SHA1::hash(url) + (extension.empty() ? "" : "." + extension));
}

// Whether a temporary file of a download of `path` is in its folder.
bool hasTemporary(std::string const& path) {
  fs::path const file(path);
  // Temporaries are named after the final file plus ".tmp" and a varying ending, so only the
  // beginning is compared.
  std::string const prefix = file.filename().string() + ".tmp";
  // With an error code a missing folder gives an empty iteration, hence false, where the other
  // overload would throw.
  std::error_code ignored;
  for (auto const& entry : fs::directory_iterator(file.parent_path(), ignored))
    if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// The cases fit one rule: the text after the last dot counts if it has one to four characters and
// holds no '/' or control character. In "a.b/c" that text is "b/c", short enough, so it is the
// slash that rules it out; in "a.png?v=2" it is "png?v=2", seven characters, so the length does.
TEST(ContentCacheNames, ExtensionFromUrl) {
  struct Case {
    char const* url;
    char const* extension;
  } const cases[] = {
      {"http://h/a.png", "png"},
      {"http://h/a.jpeg", "jpeg"},
      {"http://h/a.html5", ""},    // five characters
      {"http://h/a.", ""},
      {"http://h/a.png?v=2", ""},  // the query is not stripped
      {"http://h.example/path", ""},
      {"http://host/noext", ""},
      {"http://h/a.PnG", "PnG"},   // used unchanged
      {"http://h/a.b/c", ""},      // would name another folder
      {"http://h/a.x\\y", "x\\y"},  // '\\' separates nothing here
      {"http://h/a.m_4-", "m_4-"},
      {"http://h/a.%41=", "%41="},  // kept as they are
      {"http://h/a.x\ty", ""},     // control character
      {"http://h/a.x\x7Fy", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(c.extension, vnt::ContentCache::extensionFromUrl(c.url)) << c.url;
}

TEST(ContentCache, TwoRequestsForOneUrlMakeOneDownloadAndNeedTwoReleases) {
  HttpServer server;
  server.route("GET", "/pic.png", Reply::text(200, "PNGDATA"));
  std::string const url = server.url("/pic.png");
  vnt::ContentCache cache(fresh("twoRequests"), 1000);
  cache.setHttpHeaders({"User-Agent: vnt-test", "X-Extra: 1"});
  Announcements done(cache);

  cache.request(url, "");
  // Whether this joins the running download or finds the finished file, it is announced separately
  // and takes a second reference.
  cache.request(url, "");
  ASSERT_TRUE(done.waitFor(2));
  EXPECT_EQ(url, done.calls()[0].first);
  EXPECT_TRUE(done.calls()[0].second);
  EXPECT_TRUE(done.calls()[1].second);
  EXPECT_EQ(1u, server.requestCount());
  EXPECT_EQ("vnt-test", server.lastRequest().header("User-Agent"));
  EXPECT_EQ("1", server.lastRequest().header("X-Extra"));

  std::string const path = fileOf("twoRequests", url, "png");
  EXPECT_EQ(path, cache.get(url));
  EXPECT_EQ("PNGDATA", testsupport::readFile(path));
  EXPECT_FALSE(hasTemporary(path));

  cache.discard(url);
  EXPECT_EQ(path, cache.get(url));  // one reference left
  cache.discard(url);
  EXPECT_EQ("", cache.get(url));
  cache.discard(url);  // no entry: nothing happens
  // The entry is gone but its file stays, so a later request can use it without a download.
  EXPECT_TRUE(fs::exists(path));  // only eviction deletes files
}

TEST(ContentCache, GivenExtensionNamesTheFileAndAnExistingFileIsReusedWithoutRequest) {
  HttpServer server;
  server.route("GET", "/clip.png", Reply::text(200, "VIDEO"));
  std::string const url = server.url("/clip.png");
  {
    // The inner scope ends the first cache, leaving only its file for the second one. That is also
    // why the second cache does not call fresh().
    vnt::ContentCache cache(fresh("named"), 1000);
    Announcements done(cache);
    // The given extension wins over the "png" in the URL.
    cache.request(url, "mp4");
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(fileOf("named", url, "mp4"), cache.get(url));
  }
  // A new cache on the folder (a later run) finds the file.
  vnt::ContentCache cache("named", 1000);
  Announcements done(cache);
  cache.request(url, "mp4");
  ASSERT_TRUE(done.waitFor(1));
  // A file found in the folder is announced just like a finished download.
  EXPECT_TRUE(done.calls()[0].second);
  EXPECT_EQ(1u, server.requestCount());
  EXPECT_EQ(fileOf("named", url, "mp4"), cache.get(url));
}

TEST(ContentCache, FailedDownloadsRemoveFileAndTemporaryFileAndAnnounceFalse) {
  HttpServer server;
  // The first request gets the 404 and the next one the 200, which the retry at the end relies on.
  server.routeSequence("GET", "/missing.png", {Reply::text(404, "nope"), Reply::text(200, "LATER")});
  server.route("GET", "/empty.png", Reply::text(200, ""));
  // The header promises 10 bytes, but the connection ends after the 5 of "short".
  server.route("GET", "/broken.png", Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"));
  vnt::ContentCache cache(fresh("failures"), 1000);
  Announcements done(cache);

  struct Case {
    std::string url;
    char const* why;
  } const cases[] = {
      {server.url("/missing.png"), "404"},
      {server.url("/empty.png"), "empty 200"},
      {server.url("/broken.png"), "transfer cut short"},
      {"file:///etc/hostname", "not a web address"},
  };
  for (Case const& c : cases) {
    std::string const path = fileOf("failures", c.url, vnt::ContentCache::extensionFromUrl(c.url));
    // The announcements of the earlier cases are still in the list, so each case waits for one
    // more than before.
    size_t const before = done.calls().size();
    cache.request(c.url, "");
    ASSERT_TRUE(done.waitFor(before + 1)) << c.why;
    EXPECT_FALSE(done.calls().back().second) << c.why;
    EXPECT_FALSE(fs::exists(path)) << c.why;
    EXPECT_FALSE(hasTemporary(path)) << c.why;
    EXPECT_EQ("", cache.get(c.url)) << c.why;  // also releases the request's reference
  }

  // A later request of the URL tries again.
  std::string const again = server.url("/missing.png");
  cache.request(again, "");
  // The four failed cases made four announcements; the retry makes the fifth.
  ASSERT_TRUE(done.waitFor(5));
  EXPECT_TRUE(done.calls().back().second);
  EXPECT_EQ("LATER", testsupport::readFile(cache.get(again)));
}

// Two caches on one folder download one URL: the one whose download fails must
// not take away the file the other has put in place and announced.
TEST(ContentCache, AFailedDownloadLeavesTheFileAnotherCacheAnnounced) {
  HttpServer server;
  std::promise<void> release;
  // A shared future can be copied into the handler and waited on by more than one request.
  std::shared_future<void> const released = release.get_future().share();
  std::atomic<int> requests(0);
  server.route("GET", "/shared.png", [&requests, released](testsupport::Request const&) {
    // The first request to arrive is held back and any later one is answered at once, so the test
    // must make sure which cache comes first.
    if (++requests > 1) return Reply::text(200, "WHOLE");
    // The wait is bounded because a failed assertion leaves the test without releasing the reply.
    // The caches are destroyed before the promise, so their downloads would otherwise wait for a
    // release that does not come.
    released.wait_for(std::chrono::seconds(30));
    return Reply::text(500, "failed");
  });
  std::string const url = server.url("/shared.png");
  std::string const folder = fresh("sharedFolder");
  vnt::ContentCache failing(folder, 1000);
  vnt::ContentCache winning(folder, 1000);
  Announcements failed(failing);
  Announcements won(winning);

  failing.request(url, "");
  // Only when the first request has reached the server may the second cache start; otherwise the
  // roles could be swapped.
  ASSERT_TRUE(server.waitForRequests(1));
  winning.request(url, "");
  ASSERT_TRUE(won.waitFor(1));
  ASSERT_TRUE(won.calls()[0].second);
  // The failure now happens with the other cache's file already in place, which is the moment a
  // careless cleanup would delete it.
  release.set_value();
  ASSERT_TRUE(failed.waitFor(1));
  EXPECT_FALSE(failed.calls()[0].second);

  std::string const path = winning.get(url);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ("WHOLE", testsupport::readFile(path));
}

// The second download of a URL removes temporaries that no live download holds
// (see cache_processes_test for one killed mid-body); one under way on another
// cache of the process keeps its temporary and ends well.
TEST(ContentCache, ADownloadLeavesTheTemporaryOfAnotherCachesDownloadUnderWay) {
  HttpServer server;
  std::promise<void> release;
  std::shared_future<void> const released = release.get_future().share();
  std::atomic<int> requests(0);
  server.route("GET", "/live.png", [&requests, released](testsupport::Request const&) {
    if (++requests > 1) return Reply::text(200, "SECOND");
    released.wait_for(std::chrono::seconds(30));
    // Unlike the test above, the held download succeeds too, with a different body to show whose
    // bytes end up in the file.
    return Reply::text(200, "FIRST");
  });
  std::string const url = server.url("/live.png");
  std::string const folder = fresh("liveTemporary");
  vnt::ContentCache first(folder, 1000);
  vnt::ContentCache second(folder, 1000);
  Announcements firstDone(first);
  Announcements secondDone(second);

  first.request(url, "");
  // The first download must be under way, with its temporary created, before the second begins its
  // cleanup.
  ASSERT_TRUE(server.waitForRequests(1));
  second.request(url, "");
  ASSERT_TRUE(secondDone.waitFor(1));
  ASSERT_TRUE(secondDone.calls()[0].second);
  // The second download has finished and its cleanup is over, yet the first one's temporary is
  // still there.
  EXPECT_TRUE(hasTemporary(fileOf(folder, url, "png")));
  release.set_value();
  ASSERT_TRUE(firstDone.waitFor(1));
  EXPECT_TRUE(firstDone.calls()[0].second);
  // Both downloads end at the same path, and the one that finishes last replaces the file:
  // "SECOND" becomes "FIRST".
  EXPECT_EQ("FIRST", testsupport::readFile(first.get(url)));
  EXPECT_FALSE(hasTemporary(fileOf(folder, url, "png")));
}

TEST(ContentCache, EvictsOldestUnusedFilesDownToTheLimitBeforeADownload) {
  HttpServer server;
  server.setFallback([](testsupport::Request const&) { return Reply::text(200, std::string(60, 'n')); });
  std::string const folder = fresh("eviction");
  std::string const oldest = cachePath(folder + "/oldest.bin");
  std::string const middle = cachePath(folder + "/middle.bin");
  std::string const newest = cachePath(folder + "/newest.bin");
  // The last argument is the age in seconds, so the order of eviction does not depend on how fast
  // the test writes the files.
  profilestest::writeFileAt(oldest, std::string(60, 'a'), 300);
  profilestest::writeFileAt(middle, std::string(60, 'b'), 200);
  profilestest::writeFileAt(newest, std::string(60, 'c'), 100);

  // The folder holds 180 bytes against a limit of 100. Removing the oldest leaves 120, still too
  // many; removing the middle one leaves 60, so the newest stays. The download then adds 60 and
  // the folder ends at 120, because the pass runs before the download and does not reserve room
  // for it.
  vnt::ContentCache cache(folder, 100);
  Announcements done(cache);
  std::string const url = server.url("/new.png");
  cache.request(url, "");
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(middle));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_EQ(fileOf(folder, url, "png"), cache.get(url));
}

// The pass before a download removes temporaries no live download holds, of any
// entry, and never evicts a live one however old; temporaries count for no limit.
TEST(ContentCache, EvictionRemovesLeftTemporariesAndSparesLiveOnes) {
  HttpServer server;
  server.setFallback([](testsupport::Request const&) { return Reply::text(200, std::string(60, 'n')); });
  std::string const folder = fresh("temporaries");
  std::string const kept = cachePath(folder + "/kept.bin");
  profilestest::writeFileAt(kept, std::string(60, 'k'), 100);
  // Takes a name relative to the cache root, as Temporary::name() returns it.
  auto const age = [](std::string const& name, int seconds) {
    fs::last_write_time(cachePath(name), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  std::string left;
  {
    io::CacheFileSystem::Temporary killed(folder + "/left.bin");  // its writer gone
    // The stream is a temporary object and is closed at the end of this statement, so the bytes
    // are in the file before the scope ends.
    killed.createOutputStream()->write(std::string(60, 'l').data(), 60);
    left = killed.name();
  }
  // The leftover is made the youngest file, so its removal cannot be explained by its age.
  age(left, 10);
  io::CacheFileSystem::Temporary live(folder + "/live.bin");
  live.createOutputStream()->write(std::string(60, 'v').data(), 60);
  // The live one is the oldest, which would make it the first choice if eviction went by age
  // alone.
  age(live.name(), 300);

  vnt::ContentCache cache(folder, 100);
  Announcements done(cache);
  std::string const url = server.url("/new.png");
  cache.request(url, "");
  ASSERT_TRUE(done.waitFor(1));
  ASSERT_TRUE(done.calls()[0].second);
  EXPECT_FALSE(fs::exists(cachePath(left)));
  EXPECT_EQ(std::string(60, 'v'), testsupport::readFile(cachePath(live.name())));
  // If the live temporary's 60 bytes counted, the total would be 120 against the limit of 100 and
  // this file would have to go.
  EXPECT_TRUE(fs::exists(kept));
}

// A folder with several temporaries of one entry and of others, left and live:
// the pass before a download removes every left one and keeps every live one.
TEST(ContentCache, EvictionRemovesEveryLeftTemporaryOfAFolder) {
  HttpServer server;
  server.setFallback([](testsupport::Request const&) { return Reply::text(200, std::string(60, 'n')); });
  std::string const folder = fresh("manyTemporaries");
  // The temporaries below are created directly in the folder, before a cache has used it.
  io::CacheFileSystem::createDirectory(folder, true);
  std::vector<std::string> left;
  // Repeated entries give several leftovers for one final file, so removing a single match per
  // entry would not be enough.
  for (char const* entry : {"a.bin", "a.bin", "a.bin", "b.bin", "b.bin"}) {
    io::CacheFileSystem::Temporary killed(folder + "/" + entry);
    killed.createOutputStream()->write("l", 1);
    left.push_back(killed.name());
  }
  // This one shares its entry with three leftovers, so the pass has to tell held from abandoned
  // for each file, not for each entry. The other live one belongs to an entry without leftovers.
  io::CacheFileSystem::Temporary liveA(folder + "/a.bin");
  io::CacheFileSystem::Temporary liveC(folder + "/c.bin");

  // The few bytes here stay far below the limit, so whatever disappears was removed as a leftover
  // and not to save space.
  vnt::ContentCache cache(folder, 1000);
  Announcements done(cache);
  cache.request(server.url("/new.png"), "");
  ASSERT_TRUE(done.waitFor(1));
  ASSERT_TRUE(done.calls()[0].second);
  for (std::string const& name : left) EXPECT_FALSE(fs::exists(cachePath(name))) << name;
  EXPECT_TRUE(fs::exists(cachePath(liveA.name())));
  EXPECT_TRUE(fs::exists(cachePath(liveC.name())));
}

TEST(ContentCache, FilesInUseAreSparedAndReleasedFilesAreEvicted) {
  HttpServer server;
  server.setFallback([](testsupport::Request const&) { return Reply::text(200, std::string(60, 'n')); });
  std::string const folder = fresh("inUse");
  vnt::ContentCache cache(folder, 100);
  Announcements done(cache);
  std::string const kept = server.url("/kept.png");
  std::string const released = server.url("/released.png");
  cache.request(kept, "");
  cache.request(released, "");
  ASSERT_TRUE(done.waitFor(2));
  // Drops the only reference to this file, while the other keeps its own.
  cache.discard(released);

  // Both downloaded files become the oldest in the folder.
  std::string const keptPath = fileOf(folder, kept, "png");
  std::string const releasedPath = fileOf(folder, released, "png");
  // Without the reference this file would be evicted first, as the older of the two.
  fs::last_write_time(keptPath, fs::file_time_type::clock::now() - std::chrono::seconds(500));
  fs::last_write_time(releasedPath, fs::file_time_type::clock::now() - std::chrono::seconds(400));

  std::string const next = server.url("/next.png");
  // The pass finds 120 bytes against the limit of 100. It skips the older file because it is in
  // use and removes the released one, which leaves 60.
  cache.request(next, "");
  ASSERT_TRUE(done.waitFor(3));
  EXPECT_TRUE(fs::exists(keptPath));  // oldest, but its entry holds a reference
  EXPECT_FALSE(fs::exists(releasedPath));
  EXPECT_EQ(keptPath, cache.get(kept));
}

TEST(ContentCache, GetBeforeCompletionGivesUpTheRequest) {
  HttpServer server;
  // The delay keeps the download unfinished while the first get() runs.
  server.route("GET", "/slow.png", Reply::text(200, "SLOW").after(std::chrono::milliseconds(300)));
  std::string const url = server.url("/slow.png");
  vnt::ContentCache cache(fresh("early"), 1000);
  Announcements done(cache);
  cache.request(url, "");
  // A get() before completion returns an empty path and also releases the reference, but it does
  // not stop the download.
  EXPECT_EQ("", cache.get(url));
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_TRUE(done.calls()[0].second);
  // The completed download did not bring the released entry back.
  EXPECT_EQ("", cache.get(url));
  // The file is complete and stays in the folder although no entry refers to it.
  EXPECT_TRUE(fs::exists(fileOf("early", url, "png")));
}

TEST(ContentCache, VanishedFileGivesEmptyPathAndReleases) {
  HttpServer server;
  server.route("GET", "/gone.png", Reply::text(200, "GONE"));
  std::string const url = server.url("/gone.png");
  vnt::ContentCache cache(fresh("vanished"), 1000);
  Announcements done(cache);
  cache.request(url, "");
  // The second request gives the entry two references, so the two failing get() calls below
  // release one each.
  cache.request(url, "");
  ASSERT_TRUE(done.waitFor(2));
  std::string const path = cache.get(url);
  ASSERT_FALSE(path.empty());
  // Deletes the file behind the cache's back, so the entry still exists but its path leads
  // nowhere.
  fs::remove(path);
  EXPECT_EQ("", cache.get(url));
  EXPECT_EQ("", cache.get(url));  // the second reference went with the second call
  cache.request(url, "");
  ASSERT_TRUE(done.waitFor(3));
  // The first two requests shared one download; the third needed another because the file was
  // gone.
  EXPECT_EQ(2u, server.requestCount());
  EXPECT_EQ(path, cache.get(url));
}

TEST(ContentCache, RequestDataHandsOutTheBytesOnce) {
  HttpServer server;
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after "bin".
  std::string const body("bin\0ary", 7);
  server.route("GET", "/data.bin", Reply::text(200, body));
  std::string const url = server.url("/data.bin");
  vnt::ContentCache cache(fresh("inMemory"), 1000);
  Announcements done(cache);
  cache.requestData(url);
  ASSERT_TRUE(done.waitFor(1));
  std::vector<unsigned char> const bytes = cache.getData(url);
  EXPECT_EQ(body, std::string(bytes.begin(), bytes.end()));
  // The first call took the bytes and released the only reference, so nothing is left to hand out.
  EXPECT_TRUE(cache.getData(url).empty());
  // A request for data also writes the file, with the extension taken from the URL.
  EXPECT_EQ(body, testsupport::readFile(fileOf("inMemory", url, "bin")));
}

// Each of two in-memory requests of one URL takes the bytes once, whichever
// download they came from.
TEST(ContentCache, TwoDataRequestsOfOneUrlEachGetTheBytes) {
  HttpServer server;
  server.route("GET", "/data.bin", Reply::text(200, "BYTES"));
  std::string const url = server.url("/data.bin");
  vnt::ContentCache cache(fresh("twoInMemory"), 1000);
  Announcements done(cache);
  cache.requestData(url);
  cache.requestData(url);
  ASSERT_TRUE(done.waitFor(2));
  // The first getData() must not drop the bytes while the other request still holds its reference.
  for (int i = 0; i < 2; ++i) {
    std::vector<unsigned char> const bytes = cache.getData(url);
    EXPECT_EQ("BYTES", std::string(bytes.begin(), bytes.end())) << "request " << i;
  }
  EXPECT_TRUE(cache.getData(url).empty());  // both references released
  EXPECT_EQ("", cache.get(url));
}

// A full disk that the stream meets only when the file is closed: the process's
// file-size limit lets every write of whole buffers through and refuses the
// buffered tail that closing the file flushes.
TEST(ContentCache, DownloadCutShortWhenItsFileIsClosedAnnouncesFalse) {
  std::string const folder = fresh("fullDisk");
  fs::create_directories(cachePath(folder));
  struct stat info;
  ASSERT_EQ(0, ::stat(cachePath(folder).c_str(), &info));
  // The test takes the file system's preferred block size as the size of the stream's buffer. With
  // 4096, for example, the body has 4196 bytes: the first 4096 just reach the limit, and the
  // remaining 100 are refused when the file is closed.
  size_t const block = static_cast<size_t>(info.st_blksize);
  std::string const body(block + 100, 'f');
  HttpServer server;
  server.route("GET", "/full.bin", Reply::text(200, body));
  std::string const url = server.url("/full.bin");
  std::string const path = fileOf(folder, url, "bin");
  // A limit of one mebibyte keeps eviction out of this test.
  vnt::ContentCache cache(folder, 1 << 20);
  Announcements done(cache);

  rlimit saved;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
  rlimit small = saved;
  small.rlim_cur = block;
  // By default this signal ends the process. When it is ignored, the write beyond the limit fails
  // with an error that the download can report.
  sighandler_t const previous = ::signal(SIGXFSZ, SIG_IGN);
  // The limit holds for the whole process, so it also reaches a download running on another
  // thread.
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  cache.request(url, "");
  // The result is only stored here. An assertion at this point could return from the test and
  // leave the small limit and the ignored signal to the tests after it.
  bool const answered = done.waitFor(1);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ASSERT_TRUE(answered);
  EXPECT_FALSE(done.calls()[0].second);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(hasTemporary(path));
  EXPECT_EQ("", cache.get(url));

  // With room again the next request downloads the whole file.
  cache.request(url, "");
  ASSERT_TRUE(done.waitFor(2));
  EXPECT_TRUE(done.calls()[1].second);
  // The failed attempt left no partial file that this request could have mistaken for a finished
  // one.
  EXPECT_EQ(body.size(), testsupport::readFile(path).size());
}

// A server that answers the request line with headers and part of the body, then
// sends nothing more while keeping the connection open.
class HalfAnswer {
 public:
  HalfAnswer()
      : m_server([](testsupport::Connection& c) {
          std::string line;
          while (c.readLine(line) && line != "\r\n") line.clear();
          // Only 11 of the promised 100 bytes are sent, so the client goes on waiting for the
          // other 89.
          c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
          c.stall();
        }) {}
  // The path ends in ".png" because the test looks for temporaries under that extension.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/half.png"; }

 private:
  testsupport::TcpServer m_server;
};

TEST(ContentCache, StalledDownloadEndsWithinItsLimit) {
  HttpServer silent;
  silent.route("GET", "/silent.png", Reply::stalled());
  HalfAnswer half;
  // The first server does not answer at all, the second stops in the middle of the body; the limit
  // has to end both kinds of silence.
  for (std::string const& url : {silent.url("/silent.png"), half.url()}) {
    vnt::ContentCache cache(fresh("stalled"), 1000);
    cache.setStallTimeout(300);
    Announcements done(cache);
    auto const start = std::chrono::steady_clock::now();
    cache.request(url, "");
    ASSERT_TRUE(done.waitFor(1)) << url;
    EXPECT_FALSE(done.calls()[0].second) << url;
    // A wide bound that tells an ended download from a hanging one even on a slow machine; it does
    // not measure the limit itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << url;
    EXPECT_FALSE(hasTemporary(fileOf("stalled", url, "png"))) << url;
  }
}

TEST(ContentCache, DestructorWaitsForAStalledDownloadOnlyUntilItsLimit) {
  // Declared outside the inner scope so that the server is still there, holding the connection
  // open, while the cache is destroyed.
  HalfAnswer half;
  auto const start = std::chrono::steady_clock::now();
  {
    vnt::ContentCache cache("stalledEnd", 1000);
    cache.setStallTimeout(300);
    // Nothing waits for the result, so the scope ends with the download still pending and the time
    // measured includes the destructor.
    cache.request(half.url(), "");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ContentCache, ConnectionTimeoutFollowsTheRequestTimeoutSetting) {
  testsupport::BlackholeListener blackhole;
  // A static setting of Cloud, made before the cache exists. The cache gets no stall limit of its
  // own here, so the test depends on this value to end the connection attempt.
  vnt::Cloud::setRequestTimeout(300);
  vnt::ContentCache cache(fresh("connect"), 1000);
  Announcements done(cache);
  auto const start = std::chrono::steady_clock::now();
  cache.request("http://127.0.0.1:" + std::to_string(blackhole.port()) + "/x.png", "");
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_FALSE(done.calls()[0].second);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
