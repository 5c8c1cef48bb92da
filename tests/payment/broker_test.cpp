// The payment broker against the test cloud's broker: methods by identity kind,
// exact bodies, replies and failures, and destruction with work in flight.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "identity/IdentityImpl.h"
#include "payment/PaymentBroker.h"
#include "payment/PaymentBrokerImpl.h"
#include "PaymentFixtures.h"
#include "support/Flag.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/TcpServer.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/PaymentBrokerService.h"
#include "util/JSON.h"
#include "vnt/IdentityLevel1.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using vnt::payment::PaymentBroker;

std::string const BROKER = "/wallet/3.0/paymentBroker/";

// What the callback was given. The count lets a test tell no answer from one and one from two.
struct Reply {
  int calls = 0;
  int status = 0;
  std::string body;
};

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    m_identity = testsupport::signedInIdentity(m_cloud);
    // The baseline for the later leak checks, which compare against this count and not against
    // zero.
    m_instancesBefore = vnt::payment::PaymentBrokerImpl::instanceCount();
  }
  void TearDown() override {
    // A worker can keep the implementation alive after its broker is released, so the count is
    // awaited rather than read once. This runs while the cloud and the identity still exist, since
    // gtest destroys the fixture's members after TearDown.
    EXPECT_TRUE(pumpUntil([this] { return vnt::payment::PaymentBrokerImpl::instanceCount() == m_instancesBefore; }));
  }

  // The callback shares ownership of the Reply, so an answer that comes late still writes to a
  // live object, even if the test has gone on to another one.
  static PaymentBroker::Callback record(std::shared_ptr<Reply> const& reply) {
    return [reply](int status, util::JSON const& body) {
      ++reply->calls;
      reply->status = status;
      reply->body = body.toString();
    };
  }
  // Pumps updates until an answer is recorded. A timeout adds a test failure but still returns, so
  // the caller's checks then see status 0. The pointer is handed back so that the status can be
  // read in the same expression.
  static std::shared_ptr<Reply> wait(std::shared_ptr<Reply> const& reply) {
    EXPECT_TRUE(pumpUntil([&reply] { return reply->calls > 0; }));
    return reply;
  }

  // The placeholder equals no JSON body, so a request that was never sent fails the comparison
  // instead of reading back() of an empty vector.
  std::string lastBody(std::string const& method) const {
    std::vector<testsupport::Request> const requests = m_cloud.requestsTo("POST", BROKER + method);
    return requests.empty() ? std::string("<none>") : requests.back().body;
  }

  // Declared before the identity and so destroyed after it: the server outlives the client that
  // talks to it.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  int m_instancesBefore = 0;
};

TEST_F(BrokerTest, ValidateBuysUnderAnAccountAndVerifiesUnderADevice) {
  PaymentBroker::ReceiptData const receipt{{"productId", "p.gems"}};
  // Compared as text, so the key order counts: productToken, provider, providerReceipt is
  // alphabetical.
  std::string const body = R"({"productToken":"t-gems","provider":"Simulator","providerReceipt":{"productId":"p.gems"}})";

  lang::Ptr<PaymentBroker> account(new PaymentBroker(m_identity->getIdentityBase()));
  auto reply = std::make_shared<Reply>();
  account->validate("", "Simulator", "t-gems", receipt, record(reply));
  // No update has run since the call, so an answer here would mean the callback was run inside
  // validate().
  EXPECT_EQ(0, reply->calls);
  wait(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ(body, lastBody("purchase"));
  EXPECT_EQ(m_identity->getAccessToken(), m_cloud.requestsTo("POST", BROKER + "purchase")[0].header("X-Access-Token"));
  util::JSON parsed;
  parsed.parse(reply->body);
  EXPECT_EQ("Purchased", parsed.get("receipt").getString("status"));
  EXPECT_TRUE(parsed.get("voucher").hasString("id"));

  lang::Ptr<PaymentBroker> device(new PaymentBroker(m_identity->getIdentityLevel1()));
  // Needs a fresh Reply: the old one already has calls == 1, and wait() would return at once.
  reply = std::make_shared<Reply>();
  device->validate("", "Simulator", "t-gems", receipt, record(reply));
  EXPECT_EQ(200, wait(reply)->status);
  EXPECT_EQ(body, lastBody("verify"));
  // Still the account's single purchase: the device's validate went to "verify" and added none.
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", BROKER + "purchase").size());
}

TEST_F(BrokerTest, SendsExactBodies) {
  lang::Ptr<PaymentBroker> broker(new PaymentBroker(m_identity->getIdentityBase()));
  auto reply = std::make_shared<Reply>();
  broker->validate("", "Simulator", "t-gems", {}, record(reply));
  wait(reply);
  // An empty receipt goes out as null, not as {}.
  EXPECT_EQ(R"({"productToken":"t-gems","provider":"Simulator","providerReceipt":null})", lastBody("purchase"));

  reply = std::make_shared<Reply>();
  broker->pending("", "Simulator", "t-gems", record(reply));
  EXPECT_EQ(200, wait(reply)->status);
  EXPECT_EQ(R"({"productToken":"t-gems","provider":"Simulator"})", lastBody("pending"));
  util::JSON pending;
  pending.parse(reply->body);
  // The server chooses this id, and both confirm and fail below send it back, so pending has to be
  // answered first.
  std::string const receiptId = pending.get("receipt").getString("receiptId");

  reply = std::make_shared<Reply>();
  broker->confirm("", "Simulator", receiptId, {{"productId", "p.gems"}}, record(reply));
  EXPECT_EQ(200, wait(reply)->status);
  EXPECT_EQ(R"({"provider":"Simulator","providerReceipt":{"productId":"p.gems"},"receiptId":")" + receiptId + "\"}",
            lastBody("confirm"));

  reply = std::make_shared<Reply>();
  broker->fail("", "Simulator", receiptId, record(reply));
  EXPECT_EQ(200, wait(reply)->status);
  EXPECT_EQ(R"({"provider":"Simulator","receiptId":")" + receiptId + "\"}", lastBody("failPending"));

  reply = std::make_shared<Reply>();
  // Depends on the validate at the top: a limit of 300 less 1.99 for gems leaves 298.01.
  broker->availableLimit(record(reply));
  EXPECT_EQ(200, wait(reply)->status);
  // The purchase of gems above took its reference price off the account's limit.
  EXPECT_EQ(R"({"availableLimit":298.01})", reply->body);
}

TEST_F(BrokerTest, PendingUnderADeviceAsksNothing) {
  lang::Ptr<PaymentBroker> device(new PaymentBroker(m_identity->getIdentityLevel1()));
  auto reply = std::make_shared<Reply>();
  device->pending("", "Simulator", "t-gems", record(reply));
  // The answer is made without a request, yet it still waits for a later update like the others.
  EXPECT_EQ(0, reply->calls);
  wait(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ("null", reply->body);
  EXPECT_TRUE(m_cloud.requestsTo("POST", BROKER + "pending").empty());
}

TEST_F(BrokerTest, RepliesAndFailures) {
  lang::Ptr<PaymentBroker> broker(new PaymentBroker(m_identity->getIdentityBase()));
  struct Case {
    char const* name;
    int replyStatus;  // the broker's answer, in place of its own
    char const* replyBody;
    // What the callback must get: the server's status, or -1 when the exchange gave no usable
    // reply.
    int status;
    char const* body;
    // A game's log listener throws once from this record: of no std type in the
    // exchange, or a std one from the failure's own record.
    char const* throwFrom;
    // Read only when throwFrom is set; the other rows just fill the field.
    ThrowingLog::Kind thrown;
  } const cases[] = {
      {"204 without a body", 204, "", 204, "null", nullptr, ThrowingLog::GAME_FAILURE},
      {"a 200 that is not JSON", 200, "<html>", -1, "null", nullptr, ThrowingLog::GAME_FAILURE},
      {"429", 429, "{\"error\":\"slow down\"}", 429, "null", nullptr, ThrowingLog::GAME_FAILURE},
      {"500", 500, "{}", 500, "null", nullptr, ThrowingLog::GAME_FAILURE},
      {"an exception of no std type", 200, "{}", -1, "null", "Response: ", ThrowingLog::GAME_FAILURE},
      {"a std exception from the failure's record", 500, "{}", 500, "null", "payment broker request failed",
       ThrowingLog::LENGTH_ERROR},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    m_cloud.inject(
        testcloud::Fault("*", "/wallet/3.0/paymentBroker/*").answer(c.replyStatus, c.replyBody).beforeRoute());
    auto const reply = std::make_shared<Reply>();
    std::unique_ptr<testsupport::ThrowingLog> throwing;
    if (c.throwFrom) throwing.reset(new testsupport::ThrowingLog(c.throwFrom, c.thrown));
    broker->validate("", "Simulator", "t-gems", {}, record(reply));
    wait(reply);
    // wait() returns on the first answer, so these extra passes give a wrong second one the chance
    // to show up in the count.
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(1, reply->calls);
    EXPECT_EQ(c.status, reply->status);
    EXPECT_EQ(c.body, reply->body);
    if (throwing) {
      EXPECT_TRUE(throwing->thrown());
      // Without this, the 500 whose listener throws would go on to the log count below.
      continue;
    }
    if (c.status == -1) {
      EXPECT_EQ(1u, log.startingWith("response JSON parsing failed: '").size());
    }
    if (c.status >= 400) {
      EXPECT_EQ(1u, log.startingWith("payment broker request failed: '").size());
    }
  }
}

TEST_F(BrokerTest, UnreachableServerGivesMinusOneWithinTheConnectTimeout) {
  testsupport::ClosedPort closed;
  testsupport::BlackholeListener blackhole;
  for (unsigned short port : {closed.port(), blackhole.port()}) {
    SCOPED_TRACE(port);
    // Declared before the broker, which is given only a pointer to it, so it is destroyed later.
    paymenttest::RedirectedIdentity redirected(*m_identity->getIdentityBase(),
                                               "http://127.0.0.1:" + std::to_string(port));
    lang::Ptr<PaymentBroker> broker(new PaymentBroker(&redirected));
    auto const reply = std::make_shared<Reply>();
    auto const start = std::chrono::steady_clock::now();
    broker->availableLimit(record(reply));
    wait(reply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(-1, reply->status);
    EXPECT_EQ("null", reply->body);
    // Releasing the broker does not wait for its worker; the instance count tells when that is
    // gone too.
    broker = nullptr;
    // The redirected identity must outlive the broker's worker.
    ASSERT_TRUE(pumpUntil([this] { return vnt::payment::PaymentBrokerImpl::instanceCount() == m_instancesBefore; }));
  }
}

// Raised when the broker's worker logs its reply, just before it queues it.
class ReplyLogged : public testsupport::LogCapture {
 public:
  // Called on the thread that logs. 21 is the length of the compared prefix, so whatever follows
  // the status is ignored. The base method is not called.
  void onLogEvent(lang::log::Event const& e) override {
    if (std::string(e.message).compare(0, 21, "availableLimit: (200)") == 0) flag.set();
  }
  testsupport::Flag flag;
};

TEST_F(BrokerTest, DestroyedWithAReplyQueued) {
  ReplyLogged logged;
  lang::Ptr<PaymentBroker> broker(new PaymentBroker(m_identity->getIdentityBase()));
  auto const reply = std::make_shared<Reply>();
  broker->availableLimit(record(reply));
  ASSERT_TRUE(logged.flag.wait());  // no update runs meanwhile
  broker = nullptr;
  // These passes would deliver the queued reply if it outlived the broker.
  for (int i = 0; i < 10; ++i) vnt::Application::update();
  EXPECT_EQ(0, reply->calls);
}

TEST_F(BrokerTest, DestroyedWithARequestInFlight) {
  auto const delay = std::chrono::milliseconds(800);
  m_cloud.inject(testcloud::Fault("POST", BROKER + "purchase").delay(delay));
  lang::Ptr<PaymentBroker> broker(new PaymentBroker(m_identity->getIdentityBase()));
  auto const reply = std::make_shared<Reply>();
  // Signing in has already made requests, so the wait below is for one more than this count.
  size_t const before = m_cloud.requests().size();
  broker->validate("", "Simulator", "t-gems", {{"productId", "p.gems"}}, record(reply));
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  auto const start = std::chrono::steady_clock::now();
  broker = nullptr;
  // The release must take under 400 ms of the 800 ms delay, which rules out joining the worker.
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay / 2);
  // The worker still holds the implementation while its request is out.
  EXPECT_EQ(m_instancesBefore + 1, vnt::payment::PaymentBrokerImpl::instanceCount());
  ASSERT_TRUE(pumpUntil([this] { return vnt::payment::PaymentBrokerImpl::instanceCount() == m_instancesBefore; }));
  EXPECT_EQ(0, reply->calls);
}

// The game's shutdown order (broker, then identity, at once) and the reverse, with
// the worker inside the identity's login: it holds the identity, the exchange
// aborts, and both are freed without a reply.
TEST_F(BrokerTest, BrokerAndIdentityGoAtOnceWhileTheWorkerIsInsideTheIdentity) {
  // Includes the fixture's own identity, which stays alive throughout.
  int const identities = vnt::identity::IdentityImpl::instanceCount();
  for (bool const identityFirst : {false, true}) {
    SCOPED_TRACE(identityFirst ? "identity first" : "broker first");
    // Each round destroys its identity, so it makes one of its own instead of using the fixture's.
    std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(m_cloud);
    lang::Ptr<PaymentBroker> broker(new PaymentBroker(identity->getIdentityBase()));
    size_t const signIns = testsupport::signInCount(m_cloud);
    auto const hold = std::chrono::seconds(10);
    testsupport::holdNextSignIn(m_cloud, *identity, hold);
    auto const reply = std::make_shared<Reply>();
    broker->validate("", "Simulator", "t-gems", {{"productId", "p.gems"}}, record(reply));
    // A risen sign-in count shows that the worker is now inside the identity's login, which is
    // held for 10 seconds.
    ASSERT_TRUE(pumpUntil([&] { return testsupport::signInCount(m_cloud) > signIns; }));

    auto const start = std::chrono::steady_clock::now();
    if (identityFirst) identity.reset();
    broker = nullptr;
    // Does nothing in the identity-first round, where the pointer is already empty, so both orders
    // share these lines.
    identity.reset();
    // Whole seconds divide as integers: 10 / 4 allows 2 seconds for the release, and 10 / 2 below
    // allows 5 until both objects are freed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 4);
    ASSERT_TRUE(pumpUntil([&] {
      return vnt::payment::PaymentBrokerImpl::instanceCount() == m_instancesBefore &&
             vnt::identity::IdentityImpl::instanceCount() == identities;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 2);  // aborted, not waited out
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(0, reply->calls);
    // The login was aborted, so the purchase that needed its token never went out.
    EXPECT_TRUE(m_cloud.requestsTo("POST", BROKER + "purchase").empty());
  }
}

}  // namespace
