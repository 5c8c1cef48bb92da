// The server time against the test cloud, blocking and with callbacks.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "ServicesFixture.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/Time.h"

namespace {

char const* const PATH = "/identity/2.0/time";

// Nobody signs in here, unlike a test that needs the account's own token: the account's login
// attempt fails and the device token takes over.
class TimeTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // An account that cannot log in: the time is asked with the device token.
    m_time.reset(new vnt::Time(m_account.get()));
  }
  void TearDown() override { m_time.reset(); }

  // The service answers `body` from now on.
  void reply(std::string const& body) {
    // Registering the path again replaces the earlier answer, which the loop over malformed bodies
    // relies on. The body is captured by value because the handler outlives this call.
    m_cloud.route("GET", "/identity/2.0/time", [this, body](testcloud::Request const& request) {
      // Keeps the token check in force for canned replies, so a request without a valid token
      // cannot pass as a success.
      if (!m_cloud.identity().authorize(request.header("X-Access-Token")))
        return testcloud::errorReply(401, "Access token required");
      return testcloud::jsonReply(200, body);
    });
  }

  // The time starts at -2, a value no test expects, so an untouched field differs from a reported
  // 0.
  struct Outcome {
    int successes = 0;
    int failures = 0;
    long time = -2;
    int status = 0;
    std::string message;
  };

  // One asynchronous get, delivered inside update.
  Outcome getAsync() {
    Outcome outcome;
    m_time->get(
        [&outcome](long time) {
          ++outcome.successes;
          outcome.time = time;
        },
        [&outcome](int status, std::string const& message) {
          ++outcome.failures;
          outcome.status = status;
          outcome.message = message;
        });
    // Waits for either callback; the frames after it would bring a second one, which the sum of
    // both counts then shows.
    EXPECT_TRUE(pumpUntil([&outcome] { return outcome.successes + outcome.failures > 0; }));
    pumpFrames();
    EXPECT_EQ(1, outcome.successes + outcome.failures);
    return outcome;
  }

  std::unique_ptr<vnt::Time> m_time;
};

TEST_F(TimeTest, ServerTimeArrivesBlockingAndAsynchronously) {
  // Read before the request, in whole seconds of the same machine's clock, so the answer cannot be
  // smaller; 60 seconds leave room for a slow run.
  long const before = static_cast<long>(std::time(nullptr));
  long const now = m_time->get();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 60);
  // With the device's token: the account never logged in.
  EXPECT_EQ(m_device->getAccessTokenValue(), m_cloud.requestsTo("GET", PATH)[0].header("X-Access-Token"));
  // The account was tried once before the device token was used.
  EXPECT_EQ(1, m_account->retrieveCalls);

  reply("{\"time\":1000}");
  EXPECT_EQ(1000, m_time->get());
  Outcome const outcome = getAsync();
  EXPECT_EQ(1, outcome.successes);
  EXPECT_EQ(1000, outcome.time);
}

// Text that does not parse counts as a success with time 0, in both forms, not as a failure.
TEST_F(TimeTest, ReplyThatIsNotJsonGivesZero) {
  reply("the time is now");
  EXPECT_EQ(0, m_time->get());
  Outcome const outcome = getAsync();
  EXPECT_EQ(1, outcome.successes);
  EXPECT_EQ(0, outcome.time);
}

TEST_F(TimeTest, ReplyWithoutNumericTimeFailsWithMinusOne) {
  // These bodies do parse, so unlike plain text they fail: a missing key gives KeyNotFound, while
  // a string value or an array at the top gives BadType.
  struct Row {
    char const* body;
    bool missing;  // KeyNotFound rather than BadType
  } const rows[] = {{"{\"now\":5}", true}, {"{\"time\":\"5\"}", false}, {"[5]", false}};
  for (Row const& row : rows) {
    reply(row.body);
    if (row.missing)
      EXPECT_THROW(m_time->get(), util::JSON::KeyNotFound) << row.body;
    else
      EXPECT_THROW(m_time->get(), util::JSON::BadType) << row.body;
    // The asynchronous form has no HTTP error to report here and passes -1 with a message that is
    // not empty.
    Outcome const outcome = getAsync();
    EXPECT_EQ(1, outcome.failures) << row.body;
    EXPECT_EQ(-1, outcome.status) << row.body;
    EXPECT_FALSE(outcome.message.empty()) << row.body;
  }
}

TEST_F(TimeTest, ServerErrorReachesOnFailureWithStatusAndBody) {
  // Has to last for two requests, the blocking one and the asynchronous one; a single-use fault
  // would be gone after the first.
  m_cloud.inject(testcloud::Fault("GET", PATH).fail(500, "time is broken").always());
  try {
    m_time->get();
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
  Outcome const outcome = getAsync();
  EXPECT_EQ(1, outcome.failures);
  EXPECT_EQ(500, outcome.status);
  // The message is the whole reply body as errorReply builds it, not just the text given to the
  // fault.
  EXPECT_EQ(testcloud::errorReply(500, "time is broken").body, outcome.message);
}

TEST_F(TimeTest, EmptyCallbackStartsNothing) {
  int calls = 0;
  // One empty callback of the two is enough to start nothing, so the other one is not called
  // either.
  m_time->get([&calls](long) { ++calls; }, std::function<void(int, std::string const&)>());
  m_time->get(std::function<void(long)>(), [&calls](int, std::string const&) { ++calls; });
  m_time.reset();  // would wait for a started worker
  pumpFrames();
  EXPECT_EQ(0, calls);
  // Counts requests to any path, so not even a login was sent.
  EXPECT_EQ(0u, m_cloud.requests().size());
}

TEST_F(TimeTest, DestroyedBeforeUpdateNeverCallsBack) {
  int calls = 0;
  m_cloud.inject(testcloud::Fault("GET", PATH).delay(std::chrono::milliseconds(100)));
  m_time->get([&calls](long) { ++calls; }, [&calls](int, std::string const&) { ++calls; });
  m_time.reset();  // aborts the request under way
  // At most one request: the abort may come before it was sent or after.
  EXPECT_GE(1u, requestsTo("GET", PATH));
  pumpFrames();
  EXPECT_EQ(0, calls);
}

}  // namespace
