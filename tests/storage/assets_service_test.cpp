// vnt::Assets against the asset service of the test cloud, behind a real
// signed-in vnt::Identity.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AssetsFixture.h"
#include "identity/IdentityImpl.h"
#include "net/HttpRequest.h"
#include "storage/AssetsImpl.h"
#include "support/ThrowingLog.h"

// Drives asset loads and metadata listings against the scripted cloud and checks what the
// callbacks recorded against three witnesses: the files in the asset folder, the hash stored under
// "assets#" plus the name, and the requests the cloud counted. The usual path is to add an asset
// to the service, perhaps plant a local copy, call load, which hands back a finished Outcome, and
// then compare. Tests that act while a request is under way call the facade directly and pump
// updates themselves. The stall timeout and the default transfer limits are shared settings, so
// the tests that change them put them back.
VNT_IDENTITY_TEST_ENVIRONMENT();

namespace assetstest {
namespace {

using testcloud::AssetServiceState;
using testsupport::ThrowingLog;

// The two bodies differ in length, 17 and 5000 bytes, as well as in content, so a sum of sizes or
// a file on disk shows which asset it came from.
std::string const kA = "first asset bytes";
std::string const kB(5000, 'b');

// A local copy counts as current only when the stored hash equals the listed one and the file has
// the listed size. Failing either condition costs exactly one download, and every row must end in
// the same state: kB on disk under "h1".
TEST_F(AssetsFixture, LocalCopiesAreReusedOnlyWithTheServiceHashAndTheirSize) {
  struct Row {
    char const* name;
    std::function<void()> local;
    // Downloads this row may add, not the running total.
    size_t downloads;
  } const rows[] = {
      {"nothing local", [] {}, 1},
      {"same hash, right size", [] { placeLocal("pic.png", kB, "h1"); }, 0},
      {"same hash, wrong size", [] { placeLocal("pic.png", kB + "x", "h1"); }, 1},
      {"older hash", [] { placeLocal("pic.png", kB, "h0"); }, 1},
      {"hash without a file", [] { vnt::storage::SecureStorage().set("assets#pic.png", "h1"); }, 1},
  };
  service().add(m_cloud, "pic.png", kB, "h1");
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // File and hash are both wiped because each row leaves a valid pair behind. Without this,
    // "hash without a file" would find the previous row's kB and download nothing instead of once.
    std::filesystem::remove_all(folder());
    vnt::storage::SecureStorage().set("assets#pic.png", "");
    row.local();
    // The cloud's count runs on across the rows, so the check below takes the difference.
    size_t const before = downloads("pic.png");
    Outcome const o = load({"pic.png"});
    ASSERT_EQ(1, o.successes) << o.message;
    EXPECT_EQ(row.downloads, downloads("pic.png") - before);
    EXPECT_EQ((std::map<std::string, std::string>{{"pic.png", folder() + "pic.png"}}), o.paths);
    EXPECT_EQ(kB, testsupport::readFile(folder() + "pic.png"));
    EXPECT_EQ("h1", stored("pic.png"));
    EXPECT_EQ(folder() + "pic.png", m_assets->get("pic.png"));
    EXPECT_EQ("h1", m_assets->getChecksum("pic.png"));
  }
}

// The size is 3221225477 bytes, above the signed 32-bit limit of 2147483647. Cut to 32 bits it
// would become -1073741819, no longer match the listing, and cause a download.
TEST_F(AssetsFixture, LocalCopiesOverTwoGigabytesAreReused) {
  // A sparse file: its size without the disk space.
  int64_t const size = (int64_t{3} << 30) + 5;
  placeLocal("big.pak", "", "hbig");
  std::filesystem::resize_file(folder() + "big.pak", static_cast<std::uintmax_t>(size));
  // The body is empty while the listed size is the huge one, so a download could not produce a
  // matching file; success has to come from the copy on disk.
  service().add(m_cloud, "big.pak", "", "hbig", AssetServiceState::CDN_URL, size);
  Outcome const o = load({"big.pak"});
  EXPECT_EQ(1, o.successes) << o.message;
  EXPECT_EQ(0u, downloads("big.pak"));
  EXPECT_EQ(static_cast<std::uintmax_t>(size), std::filesystem::file_size(folder() + "big.pak"));
  std::filesystem::remove(folder() + "big.pak");
}

TEST_F(AssetsFixture, LocalCopiesReportProgressAsIfDownloaded) {
  service().add(m_cloud, "a.txt", kA, "ha");
  service().add(m_cloud, "dir/b.bin", kB, "hb");
  placeLocal("a.txt", kA, "ha");
  placeLocal("dir/b.bin", kB, "hb");
  // The names are asked for in the reverse of the order in which progress is expected.
  Outcome const o = load({"dir/b.bin", "a.txt"}, true);
  ASSERT_EQ(1, o.successes) << o.message;
  EXPECT_EQ(0u, downloads("a.txt") + downloads("dir/b.bin"));
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", folder() + "a.txt"}, {"dir/b.bin", folder() + "dir/b.bin"}}),
            o.paths);
  double const total = static_cast<double>(kA.size() + kB.size());
  ASSERT_EQ(2u, o.progress.size());
  // Reports follow a.txt, then dir/b.bin, whatever the order of the call: 17 bytes done first,
  // then 17 + 5000 = 5017 of 5017.
  EXPECT_EQ(kA.size(), o.progress[0].done);
  EXPECT_EQ(total, o.progress[1].done);
  EXPECT_EQ(total, o.progress[1].total);
  // Even with all bytes done, the asset just completed is still listed as pending; only those
  // before it count as loaded. The end of the load is told by the success callback, not by
  // progress.
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", folder() + "a.txt"}}), o.progress[1].loaded);
  EXPECT_EQ(std::vector<std::string>{"dir/b.bin"}, o.progress[1].pending);
}

TEST_F(AssetsFixture, DownloadProgressGrowsAndTheLastAssetIsNeverAmongTheFinished) {
  // Two bodies of 3 MiB plus the 17 bytes of kA make a total of 6291473, which every report must
  // carry from the start.
  std::string const big(3 << 20, 'z');
  service().add(m_cloud, "1.bin", big, "h1");
  service().add(m_cloud, "2.bin", big, "h2");
  service().add(m_cloud, "3.bin", kA, "h3");
  Outcome const o = load({"1.bin", "2.bin", "3.bin"}, true);
  ASSERT_EQ(1, o.successes) << o.message;
  ASSERT_GE(o.progress.size(), 3u);
  double last = 0;
  for (Outcome::Progress const& p : o.progress) {
    // Strictly greater: a report that repeats the previous amount fails as well as one that goes
    // back.
    EXPECT_GT(p.done, last);
    last = p.done;
    EXPECT_EQ(static_cast<double>(2 * big.size() + kA.size()), p.total);
    EXPECT_EQ(0u, p.loaded.count("3.bin"));
    // Loaded and pending together account for the three assets in each report, so none is lost or
    // counted twice while moving from one to the other.
    EXPECT_EQ(3u, p.loaded.size() + p.pending.size());
  }
  EXPECT_EQ(static_cast<double>(2 * big.size() + kA.size()), last);
  // 1.bin and 2.bin; 3.bin is still pending here although the byte count has reached the total.
  EXPECT_EQ(2u, o.progress.back().loaded.size());
  EXPECT_EQ(big, testsupport::readFile(folder() + "2.bin"));
}

// One unknown name fails the whole load, even for names the service does have. The result must be
// the same whether the service reports the failure with a 404 status or not.
TEST_F(AssetsFixture, FailedNamesFailTheLoadWithoutAnyDownload) {
  service().add(m_cloud, "known", kA, "hk");
  // A listing of many failed names is longer than the few KB an error message
  // keeps: it is read whole from the reply.
  std::vector<std::string> many;
  // The names alone come to 6490 characters: 10 of 20, 90 of 21 and 200 of 22.
  for (int i = 0; i < 300; ++i) many.push_back("missing/level-" + std::to_string(i) + ".pack");
  struct Row {
    bool notFoundStatus;
    std::vector<std::string> unknown;
  } const rows[] = {
      {false, {"unknown"}},
      {true, {"unknown"}},
      {true, many},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::to_string(row.notFoundStatus) + " " + std::to_string(row.unknown.size()));
    service().answer404(row.notFoundStatus);
    std::vector<std::string> names = {"known"};
    names.insert(names.end(), row.unknown.begin(), row.unknown.end());
    Outcome const o = load(names);
    EXPECT_EQ(1, o.failures);
    EXPECT_EQ(Assets::ERROR_ASSETS_NOT_FOUND, o.code);
    EXPECT_EQ("Assets not found", o.message);
    // The callback gets two lists: every name asked for, including "known", and separately just
    // those the service failed, both in the order of the call.
    EXPECT_EQ(names, o.names);
    EXPECT_EQ(row.unknown, o.failed);
    EXPECT_EQ(0u, downloads("known"));
  }
}

// A listing that cannot be used ends in ERROR_LOADING_FAILED with no failed names, which keeps it
// apart from ERROR_ASSETS_NOT_FOUND, even when the status is 404 as in the first row.
TEST_F(AssetsFixture, UnreadableListingsFailWithTheirMessage) {
  // Thrown by a game's log listener as the listing comes in: of no std type.
  std::unique_ptr<testsupport::ThrowingLog> throwing;
  struct Row {
    char const* name;
    std::function<void()> setUp;
    std::string message;
  } const rows[] = {
      {"404 with an empty body",
       [this] { m_cloud.inject(testcloud::Fault("GET", listingPath()).answer(404, "").always()); },
       "Could not parse Asset info response from server"},
      {"no size", [this] { service().dropSize("known"); }, "Could not parse Asset info response from server"},
      {"failed names not strings",
       [this] {
         m_cloud.inject(
             testcloud::Fault("GET", listingPath()).answer(200, R"({"assets":[],"failedAssets":[1]})").always());
       },
       "Could not parse failed Asset info response from server"},
      {"empty hash", [this] { service().add(m_cloud, "known", kA, ""); }, "Received empty hash from server"},
      {"500", [this] { m_cloud.inject(testcloud::Fault("GET", listingPath()).fail(500)); },
       "{\"error\":\"scripted failure\"}"},
      {"exception of no std type",
       [&] { throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::GAME_FAILURE)); },
       "Unknown exception"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_cloud.clearFaults();
    // Adding the asset again undoes what an earlier row did to it, such as a dropped size or an
    // empty hash. It must come before setUp, which would otherwise have its change overwritten.
    service().add(m_cloud, "known", kA, "hk");
    row.setUp();
    Outcome const o = load({"known"});
    EXPECT_EQ(1, o.failures);
    EXPECT_EQ(Assets::ERROR_LOADING_FAILED, o.code);
    EXPECT_EQ(row.message, o.message);
    EXPECT_TRUE(o.failed.empty());
    EXPECT_EQ(0u, downloads("known"));
    // The listener goes with its row, so it cannot disturb a load that follows.
    throwing.reset();
  }
}

// Both assets share the hash "h" on purpose: copies are kept by name, so equal hashes must not
// make one pass for the other.
TEST_F(AssetsFixture, CdnAddressWinsOverThePlainOne) {
  service().add(m_cloud, "both", kA, "h", AssetServiceState::BOTH);
  service().add(m_cloud, "plain", kB, "h", AssetServiceState::URL);
  Outcome const o = load({"both", "plain"});
  ASSERT_EQ(1, o.successes) << o.message;
  EXPECT_EQ(1u, downloads("both"));
  // No request at the ".wrong" address shows that the plain address was not even tried, rather
  // than tried and then replaced.
  EXPECT_EQ(0u, m_cloud.requestsTo("GET", AssetServiceState::filePath("both") + ".wrong").size());
  EXPECT_EQ(1u, downloads("plain"));
  EXPECT_EQ(kA, testsupport::readFile(folder() + "both"));
}

TEST_F(AssetsFixture, FailedDownloadsKeepTheOldFileAndHash) {
  // Cut to 300 ms so that the stalled row ends quickly; the last line of the test sets 60000
  // again.
  vnt::storage::AssetsImpl::setStallTimeout(300);
  std::string const v2(4096, '2');
  using testcloud::Fault;
  std::string const file = AssetServiceState::filePath("f");
  struct Row {
    char const* name;
    Fault fault;
    std::string message;  // "" : any transfer failure
  } const rows[] = {
      {"short body", Fault("GET", file).damage(Fault::CUT_BODY), "Incorrect file size"},
      {"500", Fault("GET", file).fail(500), "Unable to load resource " + m_cloud.url(file) + " : "},
      {"closed mid-body", Fault("GET", file).damage(Fault::CLOSED_MID_BODY), ""},
      {"stalled", Fault("GET", file).damage(Fault::STALL), ""},
  };
  service().add(m_cloud, "f", kA, "v1");
  // Puts a good 17-byte file and "v1" in place, which each failing load below must leave
  // untouched.
  ASSERT_EQ(1, load({"f"}).successes);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // The new hash differs from the stored "v1", so the local copy cannot satisfy the load and the
    // faulty download is really attempted.
    service().add(m_cloud, "f", v2, "v2");
    m_cloud.clearFaults();
    m_cloud.inject(Fault(row.fault).always());
    Outcome const o = load({"f"});
    EXPECT_EQ(1, o.failures);
    EXPECT_EQ(Assets::ERROR_LOADING_FAILED, o.code);
    if (!row.message.empty()) {
      EXPECT_EQ(row.message, o.message);
    }
    // Both getters still answer for the old version, so a game can go on using it after a failed
    // update.
    EXPECT_EQ(kA, testsupport::readFile(m_assets->get("f")));
    EXPECT_EQ("v1", m_assets->getChecksum("f"));
    // Nothing but the asset itself is left in its folder.
    size_t files = 0;
    // Each regular file adds one, so a partial download left beside the asset would make the count
    // 2.
    for (auto const& entry : std::filesystem::directory_iterator(folder())) files += entry.is_regular_file();
    EXPECT_EQ(1u, files);
  }
  m_cloud.clearFaults();
  // The failures leave nothing behind that blocks a later load: the same listing now replaces file
  // and hash together.
  ASSERT_EQ(1, load({"f"}).successes);
  EXPECT_EQ(v2, testsupport::readFile(m_assets->get("f")));
  EXPECT_EQ("v2", m_assets->getChecksum("f"));
  vnt::storage::AssetsImpl::setStallTimeout(60000);
}

TEST_F(AssetsFixture, AnUnstoredHashDropKeepsTheOldFileAndHash) {
  // The registry cannot be written while its lock file cannot be opened (a
  // directory stands in its place); reading it needs no lock. Committing the new
  // file then would leave it stored with the old hash: a later listing of the
  // old hash would take the new bytes as current.
  service().add(m_cloud, "f", kA, "v1");
  ASSERT_EQ(1, load({"f"}).successes);
  std::string const v2 = "second asset bytes";
  service().add(m_cloud, "f", v2, "v2");
  std::string const registryLock = io::AppDataOutputStream::path() + "/tarvix.registry.lock";
  // Also proves that the lock file exists under this name. If it were stored elsewhere, the
  // directory would block nothing and the test would check the wrong case.
  ASSERT_TRUE(std::filesystem::remove(registryLock));
  ASSERT_TRUE(std::filesystem::create_directory(registryLock));
  Outcome const o = load({"f"});
  // Removed before the outcome is checked, so the registry is writable again whatever the checks
  // find.
  ASSERT_TRUE(std::filesystem::remove(registryLock));
  EXPECT_EQ(1, o.failures);
  EXPECT_EQ(Assets::ERROR_LOADING_FAILED, o.code);
  EXPECT_EQ("Unable to save file to device", o.message);
  EXPECT_EQ(kA, testsupport::readFile(folder() + "f"));
  // The hash's drop is kept for a later write of the registry: the old file then
  // costs one download more, and the new file never stands under the old hash.
  EXPECT_EQ("", stored("f"));
  size_t files = 0;
  for (auto const& entry : std::filesystem::directory_iterator(folder())) files += entry.is_regular_file();
  // The downloaded bytes that could not be committed are gone too; only the old file remains.
  EXPECT_EQ(1u, files);
  // With the registry writable again the next load replaces both.
  ASSERT_EQ(1, load({"f"}).successes);
  EXPECT_EQ(v2, testsupport::readFile(folder() + "f"));
  // Over the test the stored hash goes from "v1" to empty to "v2"; it is dropped before the file
  // is replaced and set again only for the new bytes.
  EXPECT_EQ("v2", stored("f"));
}

TEST_F(AssetsFixture, RefusedNamesFromTheGameAndFromTheService) {
  // Covers empty, absolute and parent paths, empty and "." segments, a trailing slash, a backslash
  // and an embedded NUL, for which the explicit length of 3 is needed, as the literal would
  // otherwise end after "a".
  std::string const refused[] = {"", "/etc/passwd", "../up", "a/../../b", "a//b", "./a", "a/", "a\\b",
                                 std::string("a\0b", 3), ".", ".."};
  for (std::string const& name : refused) {
    SCOPED_TRACE(name);
    // The valid name beside the refused one does not save the load.
    Outcome const o = load({"fine", name});
    EXPECT_EQ(Assets::ERROR_LOADING_FAILED, o.code);
    // Position 0 means the message starts with this text; a missing text gives npos and fails.
    EXPECT_EQ(0u, o.message.find("Refused asset name \""));
    Outcome m;
    m_assets->loadMetadata({name}, onInfos(m), onError(m));
    ASSERT_TRUE(identitytest::pumpUntil([&m] { return m.done(); }));
    EXPECT_EQ(Assets::ERROR_LOADING_FAILED, m.code);
    EXPECT_EQ("", m_assets->get(name));
    EXPECT_EQ("", m_assets->getChecksum(name));
  }
  // Refusal happens before anything is sent: neither load nor loadMetadata asked for a listing.
  EXPECT_EQ(0u, listings());

  for (std::string const& name : refused) {
    // The service's empty name has its own message; the JSON reader ends a string
    // at an escaped NUL (what it yields is the fuzz target's business).
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    SCOPED_TRACE(name);
    util::JSON element;
    element["name"] = name;
    element["hash"] = "h";
    // Hash, size and address are filled in properly, so the name alone can be the reason for the
    // failure.
    element["size"] = 1;
    element["cdnURL"] = m_cloud.url("/files/x");
    m_cloud.clearFaults();
    m_cloud.inject(testcloud::Fault("GET", listingPath())
                       .answer(200, "{\"assets\":[" + element.toString(false) + "],\"failedAssets\":[]}")
                       .always());
    Outcome const o = load({"x"});
    EXPECT_EQ(Assets::ERROR_LOADING_FAILED, o.code);
    EXPECT_EQ(0u, o.message.find("Received refused asset name from server \""));
  }
  // The listed address was not fetched, so the name is checked before any download starts.
  EXPECT_EQ(0u, m_cloud.requestsTo("GET", "/files/x").size());
}

// A stored hash without its file is not enough: the checksum is withheld along with the path.
TEST_F(AssetsFixture, NeverLoadedAssetsHaveNoPathNorChecksum) {
  vnt::storage::SecureStorage().set("assets#ghost", "h-ghost");
  EXPECT_EQ("", m_assets->get("ghost"));
  EXPECT_EQ("", m_assets->getChecksum("ghost"));
}

TEST_F(AssetsFixture, MetadataListsInfosAndAllAssetsWithoutNames) {
  service().add(m_cloud, "a", kA, "ha", AssetServiceState::URL);
  service().add(m_cloud, "b", kB, "hb");
  Outcome o;
  m_assets->loadMetadata(onInfos(o), onError(o));
  ASSERT_TRUE(identitytest::pumpUntil([&o] { return o.done(); }));
  ASSERT_EQ(1, o.successes);
  // Indexing by request number works because the first call is pumped to its end before the second
  // begins. No names means an empty query, which lists the whole app.
  EXPECT_EQ("", m_cloud.requestsTo("GET", "/brenlo/1/apps/" + m_cloud.clientId() + "/assets")[0].query);
  ASSERT_EQ(2u, o.infos.size());
  Assets::Info const& a = o.infos.at("a");
  EXPECT_EQ("a ha " + m_cloud.url(AssetServiceState::filePath("a")), a.toString());
  EXPECT_EQ(static_cast<int64_t>(kA.size()), a.size);
  EXPECT_EQ(0u, downloads("a") + downloads("b"));

  Outcome named;
  m_assets->loadMetadata({"b", "a"}, onInfos(named), onError(named));
  ASSERT_TRUE(identitytest::pumpUntil([&named] { return named.done(); }));
  // Names go out in the order of the call, one "name" parameter for each.
  EXPECT_EQ("name=b&name=a", m_cloud.requestsTo("GET", "/brenlo/1/apps/" + m_cloud.clientId() + "/assets")[1].query);
}

TEST_F(AssetsFixture, ADownloadLongerThanListedStopsAtTheListedSize) {
  // The body is 8 MiB but listed as 10 bytes.
  service().add(m_cloud, "long.bin", std::string(8 << 20, 'x'), "h", AssetServiceState::CDN_URL, 10);
  Outcome const o = load({"long.bin"}, true);
  EXPECT_EQ(1, o.failures);
  EXPECT_EQ("Incorrect file size", o.message);
  // Abandoned at the first bytes over the size, not written to the end.
  double done = 0;
  for (Outcome::Progress const& p : o.progress) done = std::max(done, p.done);
  // Progress must stay under 1 MiB of the 8 MiB sent; no report at all passes too, as done then
  // stays 0.
  EXPECT_LT(done, double(1 << 20));
  EXPECT_EQ("", m_assets->get("long.bin"));
  EXPECT_EQ("", stored("long.bin"));
}

TEST_F(AssetsFixture, DownloadsHaveTheTimeLimitOfDownloadsIntoFiles) {
  // Exchanges of the process end after 1 s; the file still arrives over 2 s.
  net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
  // Only the total limit changes, to 1000 ms; the stall limit keeps its value.
  net::HttpRequest::setDefaultTransferLimits(saved.stallMilliseconds, 1000);
  std::string const bytes(40, 's');
  service().add(m_cloud, "slow.bin", bytes, "hs");
  // Replaces the service's own reply: 40 bytes at 50 ms each take about 2000 ms, twice the default
  // limit, so the load succeeds only if file downloads are exempt from it.
  m_cloud.route("GET", AssetServiceState::filePath("slow.bin"), [bytes](testsupport::Request const&) {
    return testsupport::Reply(200, bytes).trickled(std::chrono::milliseconds(50));
  });
  Outcome const o = load({"slow.bin"});
  // Restored before the checks, so later exchanges have their usual limits.
  net::HttpRequest::setDefaultTransferLimits(saved.stallMilliseconds, saved.totalMilliseconds);
  EXPECT_EQ(1, o.successes) << o.message;
  EXPECT_EQ(bytes, testsupport::readFile(folder() + "slow.bin"));
}

TEST_F(AssetsFixture, TwoLoadsOfOneAssetAtOnceLeaveOneConsistentFile) {
  std::string const big(2 << 20, 'q');
  service().add(m_cloud, "shared.bin", big, "hs");
  Outcome first, second;
  // Both loads start before any update is pumped, so neither has reported when the other begins.
  m_assets->load({"shared.bin"}, onPaths(first), onError(first), onProgress(first));
  m_assets->load({"shared.bin"}, onPaths(second), onError(second), Assets::Progress());
  ASSERT_TRUE(identitytest::pumpUntil([&] { return first.done() && second.done(); }));
  EXPECT_EQ(1, first.successes);
  EXPECT_EQ(1, second.successes);
  EXPECT_EQ(1u, downloads("shared.bin"));  // the later load found the earlier's copy
  EXPECT_EQ(big, testsupport::readFile(folder() + "shared.bin"));
  EXPECT_EQ("hs", stored("shared.bin"));
}

TEST_F(AssetsFixture, LoadsOutliveTheFacadeButMetadataRequestsDoNot) {
  service().add(m_cloud, "a", kA, "ha");
  Outcome loadOutcome, metadata;
  m_assets->load({"a"}, onPaths(loadOutcome), onError(loadOutcome), onProgress(loadOutcome));
  m_assets->loadMetadata({"a"}, onInfos(metadata), onError(metadata));
  // Destroys the facade with both requests just started: the load still has to deliver progress
  // and success, the metadata call nothing.
  m_assets.reset();
  // The metadata listing is aborted with the facade; it may not reach the service.
  ASSERT_TRUE(identitytest::pumpUntil([&] { return loadOutcome.done() && listings() >= 1; }));
  EXPECT_EQ(1, loadOutcome.successes);
  EXPECT_FALSE(loadOutcome.progress.empty());
  // Further updates give a wrongly queued metadata callback the chance to run before its absence
  // is checked.
  for (int i = 0; i < 20; ++i) vnt::Application::update();
  EXPECT_FALSE(metadata.done());
}

// Metadata calls with their listing held far longer than the test: the facade
// returns at once, nothing reaches the game, and the worker cuts the exchange
// short, so the identity it keeps alive goes well before the held reply.
TEST_F(AssetsFixture, MetadataRequestsHeldWhenTheFacadeGoesEndPromptlyAndSilently) {
  service().add(m_cloud, "a", kA, "ha");
  std::string const listing = "/brenlo/1/apps/" + m_cloud.clientId() + "/assets";
  using Call = std::function<void(Assets&, Outcome&)>;
  Call const calls[] = {
      [this](Assets& a, Outcome& o) { a.loadMetadata({"a"}, onInfos(o), onError(o)); },
      [this](Assets& a, Outcome& o) { a.loadMetadata(onInfos(o), onError(o)); },
  };
  for (Call const& call : calls) {
    // The previous round released identity and facade, so the second overload needs a new sign-in.
    if (!m_identity) {
      m_identity = newIdentity();
      ASSERT_EQ(1, login(*m_identity).successes);
      m_assets.reset(new Assets(m_identity.get()));
    }
    Outcome outcome;
    // The 30 s hold is well beyond the limits of 5 s and 10 s below, so waiting for the reply
    // cannot pass.
    m_cloud.inject(testcloud::Fault("GET", listing).delay(std::chrono::seconds(30)));
    size_t const before = listings();
    call(*m_assets, outcome);
    // Waits until the listing has reached the service, so that the facade goes while the exchange
    // is under way and not before it began.
    ASSERT_TRUE(identitytest::pumpUntil([&] { return listings() > before; }));
    auto const start = std::chrono::steady_clock::now();
    m_assets.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Drops the test's own hold; the instance count can then reach 0 only once the worker has let
    // go of the identity as well.
    m_identity.reset();
    EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; },
                                        std::chrono::seconds(10)));
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_FALSE(outcome.done());
  }
}

}  // namespace
}  // namespace assetstest
