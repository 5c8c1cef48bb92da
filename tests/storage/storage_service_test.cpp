// vnt::Storage against the storage service of the test cloud, behind a real
// signed-in vnt::Identity.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StorageFixture.h"
#include "identity/IdentityImpl.h"
#include "core/Compression.h"
#include "io/AppDataFileLock.h"
#include "support/LogCapture.h"
#include "support/ProcessUsage.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "util/BaseN.h"
#include "util/JSON.h"
#include "vnt/IdentityLevel2.h"

VNT_IDENTITY_TEST_ENVIRONMENT();

namespace storagetest {
namespace {

using testsupport::Reply;
using testsupport::ThrowingLog;

TEST_F(StorageFixture, ServiceKeysCarryTheScopePrefixAndEscapedBytes) {
  struct Row {
    int scope;
    std::string key;
    std::string serviceKey;
  } const rows[] = {
      {0, "a b", "a b"},
      {1, "save 1", "[my]/[client]/save_201"},
      {2, "x/y", "[my]/[client]/[distChannel]/x_2Fy"},
      {3, "x.y", "x_2Ey"},
      {1, "a_b\t", "[my]/[client]/a_5Fb_9"},
      {1, std::string("\0", 1), "[my]/[client]/_0"},
      {1, "caf\xc3\xa9", "[my]/[client]/caf_FFFFFFC3_FFFFFFA9"},
      // Two keys that meet in one service key (kept: the service sees one key).
      {1, "\x01" "0", "[my]/[client]/_10"},
      {1, "\x10", "[my]/[client]/_10"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.serviceKey);
    m_events.clear();
    Storage storage(m_identity.get(), static_cast<Storage::Scope>(row.scope));
    storage.set(row.key, "v", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ("success", m_events[0].what);
    EXPECT_EQ(row.key, m_events[0].key);
    EXPECT_EQ(row.serviceKey, writes().back()["key"]);
  }
}

TEST_F(StorageFixture, WritesSendTheLastHashAndValuesComeBackInBothEncodings) {
  std::string const big(300000, 'z');
  storage().set("slot", "plain text", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  storage().set("slot", big, onSuccess(), onSetError(), Storage::UPLOAD_MODE_COMPRESSED);
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ("success", m_events[1].what);

  auto const forms = writes();
  ASSERT_EQ(2u, forms.size());
  EXPECT_EQ((std::map<std::string, std::string>{{"key", "[my]/[client]/slot"},
                                                 {"value", "plain text"},
                                                 {"encoding", "SDKv1"},
                                                 {"hash", ""},
                                                 {"force", "false"}}),
            forms[0]);
  testcloud::StoredValue stored;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/slot", stored));
  EXPECT_EQ("SDKv2", forms[1].at("encoding"));
  EXPECT_NE(forms[0].at("hash"), stored.hash);
  EXPECT_EQ(big, stored.plain);  // decoded by liblzma
  EXPECT_LT(forms[1].at("value").size(), 4000u);
  EXPECT_EQ(stored.hash, cachedHash("[my]/[client]/slot"));
  // The form's field order is part of the wire format.
  std::string const body = m_cloud.requestsTo("POST", "/storage/1.0/state")[0].body;
  EXPECT_EQ(0u, body.find("key="));
  EXPECT_LT(body.find("&encoding="), body.find("&hash="));

  storage().get("slot", onValue(), onError());
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_EQ(big, m_events[2].value);
  EXPECT_EQ("[my]/[client]/slot", testcloud::decodeForm(m_cloud.requestsTo("GET", "/storage/1.0/state")[0].query)["key"]);
  for (Event const& e : m_events) EXPECT_TRUE(e.insideUpdate);
}

TEST_F(StorageFixture, QueryDecodesTheValuesOfOtherAccounts) {
  testcloud::StoredValue plain;
  plain.value = "one";
  plain.encoding = "SDKv1";
  service().put("acc-x", "[my]/[client]/k", plain);
  testcloud::StoredValue packed;
  packed.value = util::Base64::encode(vnt::Compression::compress("two"));
  packed.encoding = "";  // no encoding name: read as compressed
  service().put("acc-y", "[my]/[client]/k", packed);

  storage().get({"acc-y", "acc-x", "nobody"}, "k", onValues(), onError());
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ("success", m_events[0].what);
  EXPECT_EQ((std::map<std::string, std::string>{{"acc-x", "one"}, {"acc-y", "two"}}), m_events[0].values);
  util::JSON sent;
  sent.parse(m_cloud.requestsTo("POST", "/storage/1.0/states/query")[0].body);
  util::JSON expected;
  expected.parse(R"({"accountIds":["acc-y","acc-x","nobody"],"keys":["[my]/[client]/k"]})");
  EXPECT_TRUE(expected == sent) << sent.toString(false);
}

TEST_F(StorageFixture, ConflictReportsTheServiceValueAndTheNextWriteCarriesItsHash) {
  storage().set("k", "mine", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  std::string const theirs = putOnService("[my]/[client]/k", "theirs");

  storage().set("k", "mine 2", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(2));
  Event const& conflict = m_events[1];
  EXPECT_EQ("error", conflict.what);
  EXPECT_EQ(Storage::ERROR_CONFLICT, conflict.code);
  EXPECT_EQ("mine 2", conflict.value);
  EXPECT_EQ("theirs", conflict.server);
  EXPECT_EQ(1u, reads());
  EXPECT_EQ(theirs, cachedHash("[my]/[client]/k"));

  storage().set("k", "mine 3", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_EQ(theirs, writes().back()["hash"]);

  // Without an error callback a conflict is dropped and nothing is read.
  putOnService("[my]/[client]/k", "theirs again");
  storage().set("k", "mine 4", onSuccess(), Storage::SetFailure(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(identitytest::pumpUntil([this] { return writes().size() == 4; }));
  pumpFrames();
  EXPECT_EQ(3u, m_events.size());
  EXPECT_EQ(1u, reads());
}

TEST_F(StorageFixture, ResolverReadsThenForcesTheResolvedValue) {
  storage().set("k", "mine", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  putOnService("[my]/[client]/k", "theirs");
  m_cloud.clearRequests();

  storage().set("k", "mine 2", onSuccess(), onError(), resolver("merged"), Storage::UPLOAD_MODE_COMPRESSED);
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ("resolve", m_events[1].what);
  EXPECT_EQ("mine 2", m_events[1].value);
  EXPECT_EQ("theirs", m_events[1].server);
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_GT(m_events[2].frame, m_events[1].frame);
  pumpFrames();
  EXPECT_EQ(3u, m_events.size());

  std::vector<testsupport::Request> const requests = m_cloud.requests();
  std::vector<std::string> order;
  for (testsupport::Request const& r : requests)
    if (r.path.find("/storage/") == 0) order.push_back(r.method + " " + testcloud::decodeForm(r.body)["force"]);
  EXPECT_EQ((std::vector<std::string>{"POST false", "GET ", "POST true"}), order);
  testcloud::StoredValue stored;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", stored));
  EXPECT_EQ("merged", stored.plain);
  EXPECT_EQ("SDKv2", stored.encoding);
  EXPECT_EQ(stored.hash, cachedHash("[my]/[client]/k"));
}

TEST_F(StorageFixture, ResolverOfAKeyDeletedOnTheService) {
  struct Row {
    std::string answer;
    std::vector<std::string> writesAfter;  // the "force" of each write after the conflict
  } const rows[] = {
      {"", {}},                   // the local hash goes, nothing is sent
      {"back again", {"true"}},  // the key is written anew
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.answer);
    m_events.clear();
    storage().set("gone", "first", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_FALSE(cachedHash("[my]/[client]/gone").empty());
    ASSERT_TRUE(service().remove(m_account, "[my]/[client]/gone"));
    size_t const before = writes().size();

    storage().set("gone", "second", onSuccess(), onError(), resolver(row.answer), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(3));
    pumpFrames();
    ASSERT_EQ(3u, m_events.size());
    EXPECT_EQ("resolve", m_events[1].what);
    EXPECT_EQ("", m_events[1].server);
    EXPECT_EQ("success", m_events[2].what);
    std::vector<std::string> forces;
    for (size_t i = before + 1; i < writes().size(); ++i) forces.push_back(writes()[i]["force"]);
    EXPECT_EQ(row.writesAfter, forces);
    if (row.answer.empty()) {
      EXPECT_EQ(m_events[1].frame, m_events[2].frame);  // onSuccess right after the resolver
      EXPECT_EQ("", cachedHash("[my]/[client]/gone"));
    } else {
      testcloud::StoredValue stored;
      ASSERT_TRUE(service().find(m_account, "[my]/[client]/gone", stored));
      EXPECT_EQ(row.answer, stored.plain);
    }
  }
}

// A hash cache whose content is no readable document keeps no hash; the first
// write after it replaces the file, so the next writes carry their hash again.
TEST_F(StorageFixture, AnUnreadableHashCacheIsReplacedByTheNextWrite) {
  struct Row {
    char const* key;
    char const* content;
  } const rows[] = {
      {"cut", "{\"hashes\":{\"[my]/[client]/cut\":\"h"},
      {"list", "[\"hashes\"]"},
      {"text", "\"hashes\""},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.content);
    m_events.clear();
    vnt::storage::LocalStorage(Storage::Impl::cacheFileName(m_account)).setContent(row.content);
    std::string const serviceKey = std::string("[my]/[client]/") + row.key;
    for (char const* value : {"first", "second"}) {
      storage().set(row.key, value, onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
      ASSERT_TRUE(waitForEvents(m_events.size() + 1));
      EXPECT_EQ("success", m_events.back().what);  // never a conflict with its own earlier write
      testcloud::StoredValue stored;
      ASSERT_TRUE(service().find(m_account, serviceKey, stored));
      EXPECT_EQ(value, stored.plain);
      EXPECT_EQ(stored.hash, cachedHash(serviceKey));
    }
  }
}

// The game saves 1 then 2 at once; the first write is held at the service past
// the second. Each must be sent with the hash the one before it left: no conflict
// reaches the game, and the service keeps the last value.
TEST_F(StorageFixture, OverlappingWritesOfOneKeyReachTheServiceInCallOrder) {
  for (bool const withResolver : {false, true}) {
    SCOPED_TRACE(withResolver ? "resolver form" : "reporting form");
    m_events.clear();
    std::string const key = withResolver ? "r" : "e";
    std::string const serviceKey = "[my]/[client]/" + key;
    storage().set(key, "0", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(1));
    size_t const before = writes().size();
    size_t const readsBefore = reads();

    // A resolver that keeps the service's value, as many games do.
    Storage::ConflictResolver const recorded = resolver("");
    Storage::ConflictResolver const keepServer = [recorded](std::string const& k, std::string const& local,
                                                            std::string const& server) {
      recorded(k, local, server);
      return server;
    };
    m_cloud.inject(testcloud::Fault("POST", "/storage/1.0/state").delay(std::chrono::milliseconds(400)).beforeRoute());
    for (char const* value : {"1", "2"}) {
      if (withResolver)
        storage().set(key, value, onSuccess(), onError(), keepServer, Storage::UPLOAD_MODE_PLAIN);
      else
        storage().set(key, value, onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    }
    ASSERT_TRUE(waitForEvents(3));
    pumpFrames();
    ASSERT_EQ(3u, m_events.size());
    for (Event const& e : m_events) EXPECT_EQ("success", e.what) << e.value << " / " << e.server;
    EXPECT_EQ(readsBefore, reads());
    std::vector<std::map<std::string, std::string>> const sent = writes();
    ASSERT_EQ(before + 2, sent.size());
    EXPECT_EQ("1", sent[before].at("value"));
    EXPECT_EQ("2", sent[before + 1].at("value"));
    testcloud::StoredValue stored;
    ASSERT_TRUE(service().find(m_account, serviceKey, stored));
    EXPECT_EQ("2", stored.plain);
    EXPECT_EQ(stored.hash, cachedHash(serviceKey));
  }
}

// A call's turn lasts through its resolver and forced write: the write called
// after a real conflict is sent with the forced write's hash, and stays last.
TEST_F(StorageFixture, AWriteAfterAResolvedConflictWaitsForTheForcedWrite) {
  storage().set("k", "mine", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  putOnService("[my]/[client]/k", "theirs");
  storage().set("k", "1", onSuccess(), onError(), resolver("merged"), Storage::UPLOAD_MODE_PLAIN);
  storage().set("k", "2", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(4));
  pumpFrames();
  ASSERT_EQ(4u, m_events.size());
  EXPECT_EQ("resolve", m_events[1].what);
  EXPECT_EQ("1", m_events[1].value);
  EXPECT_EQ("theirs", m_events[1].server);
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_EQ("success", m_events[3].what);
  std::vector<std::map<std::string, std::string>> const sent = writes();
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ("merged", sent[2].at("value"));
  EXPECT_EQ("2", sent[3].at("value"));
  EXPECT_EQ("false", sent[3].at("force"));
  testcloud::StoredValue stored;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", stored));
  EXPECT_EQ("2", stored.plain);
}

// A read called after a write of the key reports the written value, never the
// one before it, though the write is held at the service.
TEST_F(StorageFixture, AReadCalledAfterAWriteOfTheKeyReportsTheWrittenValue) {
  storage().set("k", "old", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  m_cloud.inject(testcloud::Fault("POST", "/storage/1.0/state").delay(std::chrono::milliseconds(400)).beforeRoute());
  storage().set("k", "new", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  storage().get("k", onValue(), onError());
  ASSERT_TRUE(waitForEvents(3));
  pumpFrames();
  ASSERT_EQ(3u, m_events.size());
  EXPECT_EQ("success", m_events[1].what);
  EXPECT_EQ("", m_events[1].value);  // the write's answer
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_EQ("new", m_events[2].value);
  testcloud::StoredValue stored;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", stored));
  EXPECT_EQ(stored.hash, cachedHash("[my]/[client]/k"));
}

TEST_F(StorageFixture, TheGameMayDestroyTheServiceInsideItsResolver) {
  struct Row {
    char const* name;
    bool deletedOnService;
    std::string answer;
  } const rows[] = {
      {"service value, forced write", false, "merged"},
      {"deleted key, written anew", true, "back again"},
      {"deleted key, local hash dropped", true, ""},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_events.clear();
    std::string const key = std::string("k") + std::to_string(&row - rows);
    storage().set(key, "mine", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(1));
    if (row.deletedOnService)
      ASSERT_TRUE(service().remove(m_account, "[my]/[client]/" + key));
    else
      putOnService("[my]/[client]/" + key, "theirs");
    size_t const before = writes().size();

    Storage::ConflictResolver const answer = resolver(row.answer);
    storage().set(key, "mine 2", onSuccess(), onError(),
                  [this, answer](std::string const& k, std::string const& local, std::string const& server) {
                    m_storage.reset();
                    return answer(k, local, server);
                  },
                  Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(2));
    pumpFrames();
    // Nothing after the resolver: no callback, no forced write.
    ASSERT_EQ(2u, m_events.size());
    EXPECT_EQ("resolve", m_events[1].what);
    EXPECT_EQ(before + 1, writes().size());
  }
}

TEST_F(StorageFixture, AValueResolvedForOneAccountIsNeverForcedOntoAnother) {
  storage().set("k", "mine", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  putOnService("[my]/[client]/k", "theirs");
  // The conflict read is answered only after the game has switched to account B,
  // who has a value of its own under the same key.
  m_cloud.inject(testcloud::Fault("GET", "/storage/1.0/state").delay(std::chrono::milliseconds(3000)));
  size_t const before = m_cloud.requests().size();  // counted before the call can send
  storage().set("k", "mine 2", onSuccess(), onError(), resolver("merged"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(m_cloud.waitForRequests(before + 2));  // the write, the read
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, ""));
  std::string const other = m_identity->getUserProfile().getAccountId();
  ASSERT_NE(m_account, other);
  putOnService("[my]/[client]/k", "B's own", other);
  ASSERT_EQ(1u, m_events.size()) << "the switch took longer than the held read";

  ASSERT_TRUE(waitForEvents(3));
  pumpFrames();
  ASSERT_EQ(3u, m_events.size());
  EXPECT_EQ("resolve", m_events[1].what);
  EXPECT_EQ("theirs", m_events[1].server);
  EXPECT_EQ("error", m_events[2].what);
  EXPECT_EQ(Storage::ERROR_NETWORK, m_events[2].code);
  for (auto const& form : writes()) EXPECT_EQ("false", form.at("force"));
  testcloud::StoredValue stored;
  ASSERT_TRUE(service().find(other, "[my]/[client]/k", stored));
  EXPECT_EQ("B's own", stored.plain);
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", stored));
  EXPECT_EQ("theirs", stored.plain);
}

TEST_F(StorageFixture, CallsReadTheAccountWhileAWorkerReplacesTheProfile) {
  // A thread replaces the profile as logins and profile refreshes do on their
  // workers, while the host's calls read the account of their hash cache.
  vnt::IdentityLevel2* const level2 = m_identity->getIdentityLevel2();
  vnt::UserProfile const profile = level2->copyUserProfile();
  std::atomic<bool> stop(false);
  std::thread replacer([&] {
    while (!stop) level2->setUserProfile(profile);
  });
  size_t const calls = 50;
  for (size_t i = 0; i < calls; ++i) storage().get("k", onValue(), onError());
  stop = true;
  replacer.join();
  ASSERT_TRUE(waitForEvents(calls));
}

TEST_F(StorageFixture, FailuresReachTheErrorCallbackWithTheirCode) {
  storage().set("k", "v", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  // Thrown by a game's log listener as the reply comes in: of no std type.
  std::unique_ptr<testsupport::ThrowingLog> throwing;
  auto const throwFromTheReply = [&throwing] {
    throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::GAME_FAILURE));
  };
  std::unique_ptr<testsupport::ThrowingLog> throwingAgain;
  auto const throwTwice = [&throwing, &throwingAgain](char const* failureRecord) {
    return [&throwing, &throwingAgain, failureRecord] {
      throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::LENGTH_ERROR));
      throwingAgain.reset(new testsupport::ThrowingLog(failureRecord, ThrowingLog::GAME_FAILURE));
    };
  };
  struct Row {
    char const* name;
    char const* operation;  // "set", "get", "query"
    std::function<void()> fault;
    Storage::ErrorCode code;
  } const rows[] = {
      {"exception of no std type in a write", "set", throwFromTheReply, Storage::ERROR_OTHER},
      {"exception of no std type in a read", "get", throwFromTheReply, Storage::ERROR_OTHER},
      {"exception of no std type in a query", "query", throwFromTheReply, Storage::ERROR_OTHER},
      // A failure (std type, from the reply) whose own log record throws too:
      // the call is still answered.
      {"throwing record of a failed write", "set", throwTwice("Write failed"), Storage::ERROR_OTHER},
      {"throwing record of a failed read", "get", throwTwice("Read failed"), Storage::ERROR_OTHER},
      {"201 to a write", "set",
       [this] { m_cloud.inject(testcloud::Fault("*", "/storage/1.0/*").answer(201, R"([{"hash":"new"}])")); },
       Storage::ERROR_OTHER},
      {"unreadable write reply", "set",
       [this] { m_cloud.inject(testcloud::Fault("*", "/storage/1.0/*").answer(200, "[]")); }, Storage::ERROR_OTHER},
      {"500", "set", [this] { m_cloud.inject(testcloud::Fault("POST", "/storage/1.0/state").fail(500).beforeRoute()); },
       Storage::ERROR_OTHER},
      {"400", "get", [this] { m_cloud.inject(testcloud::Fault("GET", "/storage/1.0/state").fail(400)); },
       Storage::ERROR_BAD_REQUEST},
      {"unreadable read reply", "get",
       [this] { m_cloud.inject(testcloud::Fault("*", "/storage/1.0/*").answer(200, R"([{"hash":"h8"}])")); },
       Storage::ERROR_OTHER},
      {"absent key", "get", [this] { service().remove(m_account, "[my]/[client]/k"); }, Storage::ERROR_NOT_FOUND},
      {"account without a state", "query",
       [this] {
         m_cloud.inject(
             testcloud::Fault("*", "/storage/1.0/*").answer(200, R"({"result":[{"accountId":"a","states":[]}]})"));
       },
       Storage::ERROR_OTHER},
      {"202 to a query", "query",
       [this] { m_cloud.inject(testcloud::Fault("*", "/storage/1.0/*").answer(202, R"({"result":[]})")); },
       Storage::ERROR_OTHER},
      {"reset", "get",
       [this] {
         m_cloud.route("GET", "/storage/1.0/state", [](testsupport::Request const&) { return Reply::rawBytes(""); });
       },
       Storage::ERROR_NETWORK},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_events.clear();
    std::string const hashBefore = cachedHash("[my]/[client]/k");
    ASSERT_FALSE(hashBefore.empty());
    row.fault();
    std::string const op = row.operation;
    if (op == "set")
      storage().set("k", "v2", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    else if (op == "get")
      storage().get("k", onValue(), onError());
    else
      storage().get({"a"}, "k", onValues(), onError());
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ("error", m_events[0].what);
    EXPECT_EQ(row.code, m_events[0].code);
    EXPECT_EQ("k", m_events[0].key);
    EXPECT_EQ(hashBefore, cachedHash("[my]/[client]/k"));
    if (throwingAgain) {
      EXPECT_TRUE(throwingAgain->thrown());
    }
    throwing.reset();
    throwingAgain.reset();
  }
}

TEST_F(StorageFixture, AValueThatDoesNotDecodeKeepsNoHashSoTheNextWriteStillConflicts) {
  // Another device's value that this one cannot decode, met by each kind of read.
  struct Row {
    char const* name;
    std::function<void()> read;
  } const rows[] = {
      {"conflict read of a write",
       [this] { storage().set("k", "v3", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN); }},
      {"read", [this] { storage().get("k", onValue(), onError()); }},
      {"read without a value callback", [this] { storage().get("k", Storage::GetSuccess(), onError()); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_events.clear();
    storage().set("k", "v", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ("success", m_events[0].what);
    std::string const ownHash = cachedHash("[my]/[client]/k");
    testcloud::StoredValue theirs;
    theirs.value = "!!not base64";
    theirs.encoding = "SDKv2";
    std::string const theirHash = service().put(m_account, "[my]/[client]/k", theirs);

    row.read();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ("error", m_events[1].what);
    EXPECT_EQ(Storage::ERROR_OTHER, m_events[1].code);
    EXPECT_EQ(ownHash, cachedHash("[my]/[client]/k"));

    // The next write is refused as a conflict: their value stays.
    storage().set("k", "v2", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ("error", m_events[2].what);
    EXPECT_EQ(ownHash, writes().back()["hash"]);
    testcloud::StoredValue stored;
    ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", stored));
    EXPECT_EQ(theirHash, stored.hash);
    EXPECT_EQ("!!not base64", stored.value);
    service().remove(m_account, "[my]/[client]/k");
    vnt::storage::LocalStorage(Storage::Impl::cacheFileName(m_account)).setContent("");
  }
}

TEST_F(StorageFixture, AValueThatDoesNotDecodeIsOfferedToTheResolverAsEmptyAndForcedOver) {
  storage().set("k", "mine", onSuccess(), onError(), resolver("unused"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  testcloud::StoredValue theirs;
  theirs.value = "!!not base64";
  theirs.encoding = "SDKv2";
  service().put(m_account, "[my]/[client]/k", theirs);
  testsupport::LogCapture logs;

  storage().set("k", "mine 2", onSuccess(), onError(), resolver("forced"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ("resolve", m_events[1].what);
  EXPECT_EQ("mine 2", m_events[1].value);
  EXPECT_EQ("", m_events[1].server);
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_FALSE(logs.startingWith("The service's value of the key could not be decoded").empty());
  testcloud::StoredValue stored;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", stored));
  EXPECT_EQ("forced", stored.plain);
  EXPECT_EQ(stored.hash, cachedHash("[my]/[client]/k"));
}

// The hash cache's lock held past its wait while a write answers: the hash
// stays in memory, so the player's next own write meets no conflict.
TEST_F(StorageFixture, AHashTheCacheCouldNotTakeIsKeptForTheNextWrite) {
  storage().set("k", "first", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  {
    io::AppDataFileLock held(Storage::Impl::cacheFileName(m_account));
    storage().set("k", "second", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ("success", m_events[1].what);
  }
  testcloud::StoredValue second;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", second));
  storage().set("k", "third", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ("success", m_events[2].what);
  EXPECT_EQ(second.hash, writes().at(2)["hash"]);
  // Written to the file by then.
  testcloud::StoredValue third;
  ASSERT_TRUE(service().find(m_account, "[my]/[client]/k", third));
  EXPECT_EQ(third.hash, cachedHash("[my]/[client]/k"));
}

TEST_F(StorageFixture, EmptyArgumentsFailWithoutARequest) {
  storage().set("", "v", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  storage().set("k", "", onSuccess(), onError(), resolver("x"), Storage::UPLOAD_MODE_PLAIN);
  storage().get("", onValue(), onError());
  storage().get({}, "k", onValues(), onError());
  storage().get({"a"}, "", onValues(), onError());
  EXPECT_TRUE(m_events.empty());  // never inside the call
  ASSERT_TRUE(waitForEvents(5));
  for (Event const& e : m_events) {
    EXPECT_EQ("error", e.what);
    EXPECT_EQ(Storage::ERROR_BAD_REQUEST, e.code);
  }
  EXPECT_EQ("v", m_events[0].value);
  EXPECT_EQ("", m_events[0].server);
  pumpFrames();
  for (testsupport::Request const& r : m_cloud.requests()) EXPECT_NE(0u, r.path.find("/storage/"));
}

// A compressed value longer than readers uncompress could never be read back: both
// forms refuse it as they refuse an empty value, and nothing is sent.
TEST_F(StorageFixture, ValuesTooLargeToCompressAreRefusedWithoutARequest) {
  std::string const huge(static_cast<size_t>(vnt::compress_max_size) + 1, 'v');
  storage().set("k", huge, onSuccess(), onSetError(), Storage::UPLOAD_MODE_COMPRESSED);
  storage().set("k", huge, onSuccess(), onError(), resolver("x"), Storage::UPLOAD_MODE_COMPRESSED);
  ASSERT_TRUE(waitForEvents(2));
  for (Event const& e : m_events) {
    EXPECT_EQ("error", e.what);
    EXPECT_EQ(Storage::ERROR_BAD_REQUEST, e.code);
  }
  pumpFrames();
  EXPECT_TRUE(writes().empty());
}

// 15 MiB of tiny values passes the storage limit (stored values may be large) and
// stops at the parser's value limit: no seconds of parsing, no gigabytes.
TEST_F(StorageFixture, AHugeReplyOfTinyValuesFailsFastWithinBoundedMemory) {
  storage().set("k", "v", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  m_events.clear();
  auto const tiny = std::make_shared<std::string const>(testsupport::tinyValuesJson(15 << 20));
  m_cloud.route("GET", "/storage/1.0/state",
                [tiny](testsupport::Request const&) { return testcloud::jsonReply(200, *tiny); });
  long long const peakBefore = testsupport::peakResidentBytes();
  auto const workBefore = testsupport::processorTime();
  auto const pumpingBefore = testsupport::threadProcessorTime();
  storage().get("k", onValue(), onError());
  // The wall clock bounds only a hang: on a loaded machine it runs many times
  // the work.
  ASSERT_TRUE(waitForEvents(1, std::chrono::seconds(300)));
  // The work of the exchange and the parse, on the worker and the test cloud;
  // this thread's pumping is left out, as it grows with the wait and the load.
  // About 12 s under ThreadSanitizer on a loaded machine; without the limit:
  // minutes of work and gigabytes under the sanitizers.
  auto const work = (testsupport::processorTime() - workBefore) - (testsupport::threadProcessorTime() - pumpingBefore);
  EXPECT_LT(work, std::chrono::seconds(60));
  EXPECT_LT(testsupport::peakResidentBytes() - peakBefore, 512ll << 20);
  EXPECT_EQ("error", m_events[0].what);
  EXPECT_EQ(Storage::ERROR_OTHER, m_events[0].code);
}

// Each call that goes to the network, its exchange held far longer than the
// test: the service returns at once and nothing reaches the game; its worker
// cuts the exchange short, so the identity it keeps alive goes well before the
// held reply.
TEST_F(StorageFixture, DestroyedWithAnExchangeHeldReturnsAtOnceAndTheWorkerCutsItShort) {
  struct Row {
    char const* method;
    char const* path;
    std::function<void(Storage&)> call;
  } const rows[] = {
      {"POST", "/storage/1.0/state",
       [this](Storage& s) { s.set("k", "v", onSuccess(), onSetError(), Storage::UPLOAD_MODE_PLAIN); }},
      {"GET", "/storage/1.0/state", [this](Storage& s) { s.get("k", onValue(), onError()); }},
      {"POST", "/storage/1.0/states/query", [this](Storage& s) { s.get({m_account}, "k", onValues(), onError()); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.path);
    if (!m_identity) {
      m_identity = newIdentity();
      ASSERT_EQ(1, login(*m_identity).successes);
    }
    m_cloud.inject(testcloud::Fault(row.method, row.path).delay(std::chrono::seconds(30)));
    size_t const before = m_cloud.requestsTo(row.method, row.path).size();
    row.call(storage());
    ASSERT_TRUE(identitytest::pumpUntil([&] { return m_cloud.requestsTo(row.method, row.path).size() > before; }));
    auto const start = std::chrono::steady_clock::now();
    m_storage.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    m_identity.reset();
    EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; },
                                        std::chrono::seconds(10)));
    pumpFrames();
    EXPECT_TRUE(m_events.empty());
  }
}

TEST_F(StorageFixture, StalledConflictReadNeverHoldsUpdateAndDestructionDropsEverything) {
  storage().set("k", "mine", onSuccess(), onError(), resolver("x"), Storage::UPLOAD_MODE_PLAIN);
  ASSERT_TRUE(waitForEvents(1));
  putOnService("[my]/[client]/k", "theirs");
  m_cloud.route("GET", "/storage/1.0/state", [](testsupport::Request const&) { return Reply::stalled(); });

  storage().set("k", "mine 2", onSuccess(), onError(), resolver("merged"), Storage::UPLOAD_MODE_PLAIN);
  // Queued behind the stalled write of its key; the other key's read stalls too.
  storage().get("k", onValue(), onError());
  storage().get("k2", onValue(), onError());
  ASSERT_TRUE(identitytest::pumpUntil([this] { return reads() == 2; }));
  auto const start = std::chrono::steady_clock::now();
  pumpFrames(20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // Both return at once; the stalled workers hold the identity.
  m_storage.reset();
  m_identity.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  pumpFrames();
  EXPECT_EQ(1, vnt::identity::IdentityImpl::instanceCount());
  m_cloud.server().stop();  // the stalled exchanges fail now
  ASSERT_TRUE(identitytest::pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
  pumpFrames();
  EXPECT_EQ(1u, m_events.size());
}

}  // namespace
}  // namespace storagetest
