// The configuration service against the test cloud: fetch, cache, failures and
// the asynchronous form.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServicesFixture.h"
#include "support/cloud/ConfigurationService.h"
#include "util/JSON.h"
#include "vnt/Configuration.h"
#include "vnt/Exception.h"
#include "vnt/storage/SecureStorage.h"

namespace {

// Aims the injected faults and counts the requests. The route in reply() spells the same path out,
// so the two have to change together.
char const* const PATH = "/configuration/1.0/sessions/my";
char const* const CACHE_KEY = "session_configuration";

// Reads through a new SecureStorage object, so the tests see what was stored and not a value held
// by the configuration object.
std::string cached() { return vnt::storage::SecureStorage().get(CACHE_KEY); }

class ConfigurationTest : public servicestest::ServicesTest {
 protected:
  // The base goes first because the configuration is built on m_device.
  void SetUp() override {
    ServicesTest::SetUp();
    // Over the device identity, as the identity service builds it.
    m_configuration.reset(new vnt::Configuration(m_device.get()));
  }
  // The configuration was given a raw pointer to the device, so it goes while the device still
  // exists.
  void TearDown() override { m_configuration.reset(); }

  // The service answers `body` from now on.
  void reply(std::string const& body) {
    // The body is captured by value because the requests arrive after reply() has returned. The
    // token check makes a fetch succeed only after the device has logged in, which is why a first
    // fetch costs two requests in all.
    m_cloud.route("GET", "/configuration/1.0/sessions/my", [this, body](testcloud::Request const& request) {
      if (!m_cloud.identity().authorize(request.header("X-Access-Token")))
        return testcloud::errorReply(401, "Access token required");
      return testcloud::jsonReply(200, body);
    });
  }

  std::unique_ptr<vnt::Configuration> m_configuration;
};

TEST_F(ConfigurationTest, FetchConvertsEveryValueAndCachesTheReplyText) {
  std::string const body = "{\"config\":{\"a\":true,\"b\":42,\"c\":\"x\",\"d\":-1,\"e\":2.9}}";
  reply(body);
  m_configuration->fetchConfiguration();
  EXPECT_EQ("true", m_configuration->get("a"));
  EXPECT_EQ("42", m_configuration->get("b"));
  EXPECT_EQ("x", m_configuration->get("c"));
  // The number wraps to unsigned 64 bits: -1 becomes 2^64 - 1.
  EXPECT_EQ("18446744073709551615", m_configuration->get("d"));
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ("2", m_configuration->get("e"));
  EXPECT_EQ("", m_configuration->get("missing"));
  EXPECT_EQ(body, cached());

  // The cache is what the next start of the process reads.
  vnt::Configuration later(m_device.get());
  // A new object starts with an empty table and does not read the cache by itself.
  EXPECT_EQ("", later.get("b"));
  later.loadConfigurationFromCache();
  EXPECT_EQ("42", later.get("b"));
  // Still the one request of the first object: loading from the cache asked the server nothing.
  EXPECT_EQ(1u, requestsTo("GET", PATH));
}

TEST_F(ConfigurationTest, UnusableReplyKeepsTableAndCache) {
  std::string const good = "{\"config\":{\"kept\":\"yes\"}}";
  reply(good);
  m_configuration->fetchConfiguration();
  // The bodies fail at different depths: a null value, an array as a value, and text that is no
  // JSON at all. None may replace part of the table before the error is found.
  for (char const* bad : {"{\"config\":{\"n\":null}}", "{\"config\":{\"a\":[1]}}", "not json"}) {
    reply(bad);
    try {
      m_configuration->fetchConfiguration();
      ADD_FAILURE() << "no exception for " << bad;
    } catch (vnt::Exception const& e) {
      EXPECT_STREQ("Unable to parse configuration response", e.what());
      // The request itself was answered with 200, so the exception carries -1 instead of an HTTP
      // status.
      EXPECT_EQ(-1, e.getStatus());
    }
    EXPECT_EQ("yes", m_configuration->get("kept")) << bad;
    EXPECT_EQ(good, cached()) << bad;
  }
}

// Unlike an unusable reply, valid JSON without "config" counts as an empty configuration: it
// replaces the table and the cached text.
TEST_F(ConfigurationTest, ReplyWithoutConfigEmptiesTheTableAndIsStillCached) {
  reply("{\"config\":{\"a\":\"1\"}}");
  m_configuration->fetchConfiguration();
  reply("{\"other\":1}");
  m_configuration->fetchConfiguration();
  EXPECT_EQ("", m_configuration->get("a"));
  EXPECT_EQ("{\"other\":1}", cached());
}

TEST_F(ConfigurationTest, FailedRequestPassesItsStatusAndCountsAsTheOneAttempt) {
  // Fills the table directly, without a request and without touching the cache. The later checks
  // can so tell the old value "login" from "server".
  m_configuration->readConfiguration(util::JSON(std::map<std::string, util::JSON>{{"a", util::JSON("login")}}));
  m_cloud.inject(testcloud::Fault("GET", PATH).fail(500, "down"));
  try {
    m_configuration->fetch("a");
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
  EXPECT_EQ("login", m_configuration->get("a"));
  EXPECT_EQ("", cached());
  // The attempt counts: lookups answer from the table from now on.
  reply("{\"config\":{\"a\":\"server\"}}");
  // The server would now answer "server", but the failed attempt has used up the implicit fetch,
  // so the table's value is returned.
  EXPECT_EQ("login", m_configuration->fetch("a"));
  EXPECT_EQ(1u, requestsTo("GET", PATH));
  // Only an explicit fetch asks again.
  m_configuration->fetchConfiguration();
  EXPECT_EQ("server", m_configuration->fetch("a"));
  EXPECT_EQ(2u, requestsTo("GET", PATH));
}

// The table is filled first so that a kept value and an emptied table look different.
TEST_F(ConfigurationTest, CacheThatCannotBeParsedIsIgnoredAndAnAbsentOneEmptiesTheTable) {
  m_configuration->readConfiguration(util::JSON(std::map<std::string, util::JSON>{{"a", util::JSON("1")}}));
  // One text breaks off in the middle, the other is valid JSON with a value that cannot be
  // converted.
  for (char const* bad : {"{\"config\":", "{\"config\":{\"a\":null}}"}) {
    vnt::storage::SecureStorage().set(CACHE_KEY, bad);
    m_configuration->loadConfigurationFromCache();
    EXPECT_EQ("1", m_configuration->get("a")) << bad;
  }
  vnt::storage::SecureStorage().set(CACHE_KEY, "");
  m_configuration->loadConfigurationFromCache();
  EXPECT_EQ("", m_configuration->get("a"));
}

TEST_F(ConfigurationTest, AsynchronousFetchReportsInsideUpdate) {
  reply("{\"config\":{\"a\":\"1\"}}");
  // Both callbacks raise the same counter, so a success followed by a failure would show as two
  // calls.
  struct Result {
    int calls = 0;
    std::string key, value, failure;
  } result;
  auto onSuccess = [&result](std::string const& key, std::string const& value) {
    ++result.calls;
    result.key = key;
    result.value = value;
  };
  auto onFailure = [&result](std::string const& message) {
    ++result.calls;
    result.failure = message;
  };

  m_configuration->fetch("a", onSuccess, onFailure);
  ASSERT_TRUE(m_cloud.waitForRequests(2));  // the device login and the fetch
  EXPECT_EQ(0, result.calls);               // nothing outside update
  ASSERT_TRUE(pumpUntil([&result] { return result.calls > 0; }));
  EXPECT_EQ("a", result.key);
  EXPECT_EQ("1", result.value);

  // A missing setting is no failure.
  result = Result();
  m_configuration->fetch("missing", onSuccess, onFailure);
  ASSERT_TRUE(pumpUntil([&result] { return result.calls > 0; }));
  EXPECT_EQ("missing", result.key);
  EXPECT_EQ("", result.value);
  EXPECT_EQ("", result.failure);

  // A fresh object whose one fetch fails.
  result = Result();
  // The old object has already made its one attempt and would answer from its table without
  // meeting the fault.
  m_configuration.reset(new vnt::Configuration(m_device.get()));
  m_cloud.inject(testcloud::Fault("GET", PATH).fail(403, "forbidden"));
  m_configuration->fetch("a", onSuccess, onFailure);
  ASSERT_TRUE(pumpUntil([&result] { return result.calls > 0; }));
  EXPECT_EQ("", result.key);
  EXPECT_NE(std::string::npos, result.failure.find("forbidden")) << result.failure;
  // Further frames give a second, unwanted callback the chance to arrive before the count is
  // checked.
  pumpFrames();
  EXPECT_EQ(1, result.calls);
}

TEST_F(ConfigurationTest, DestroyedBeforeUpdateNeverCallsBack) {
  reply("{\"config\":{\"a\":\"1\"}}");
  // The delay keeps the request under way while the object is destroyed.
  m_cloud.inject(testcloud::Fault("GET", PATH).delay(std::chrono::milliseconds(100)));
  int calls = 0;
  m_configuration->fetch(
      "a", [&calls](std::string const&, std::string const&) { ++calls; }, [&calls](std::string const&) { ++calls; });
  // Aborts the running fetch; its result is dropped.
  m_configuration.reset();
  // Zero or one: the abort may come before or after the request reaches the server.
  EXPECT_GE(1u, requestsTo("GET", PATH));
  pumpFrames();
  EXPECT_EQ(0, calls);
}

}  // namespace
