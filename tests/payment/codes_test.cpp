// vnt::Payment codes, gifts and rewards against the test cloud's codes, reward
// and wallet services: the checks of each call, the outcome table per
// operation, failed exchanges, the code kept out of the log, and a service
// destroyed with a request in flight.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PaymentFixtures.h"
#include "payment/PaymentImpl.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/RegistryFile.h"
#include "support/ScriptedAlerts.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/CodesService.h"
#include "support/cloud/RewardService.h"
#include "support/cloud/WalletService.h"
#include "vnt/Identity.h"
#include "vnt/Payment.h"
#include "vnt/UserProfile.h"

// Each test gives the test cloud its replies, makes a call on a payment and pumps update passes
// until a callback has answered. The callbacks turn their arguments into short strings in a Heard,
// so an outcome is compared as one piece of text. CodesTest builds the cloud, its product lists
// and a signed-in identity before a test, and afterwards waits until the workers of the payments
// are gone. Faults injected into the cloud replace, refuse or delay a reply, while the cloud's
// count of requests shows that one has arrived or that none was sent. A call needs an initialised
// payment to get as far as a request, hence initialized(cloudPayment()) at the start of most
// tests.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using vnt::Payment;

// A promotion code that looks like no other text of a test.
std::string const CODE = "PROMO-7Q4X-ZK2M";

// What the game heard, in order: "ok:<arguments joined with :>" or
// "<status>:<message>".
struct Heard {
  // Grows by one for each callback and is not emptied between calls, so a wait has to count from
  // the size before the call.
  std::vector<std::string> events;
  // The callbacks made here and below hold `this`: the Heard must stay where it is and outlive any
  // call that may still answer.
  Payment::SuccessCallback ok() {
    return [this](std::string const& text) { events.push_back("ok:" + text); };
  }
  // An empty voucher still leaves its colon, so a redeem without a voucher reads
  // "ok:PROMO-7Q4X-ZK2M:" and differs from one with a voucher.
  Payment::RedeemCallback redeemed() {
    return [this](std::string const& code, std::string const& voucher) { events.push_back("ok:" + code + ":" + voucher); };
  }
  Payment::RewardCallback rewarded() {
    return [this](std::string const& id, int next) { events.push_back("ok:" + id + ":" + std::to_string(next)); };
  }
  Payment::ErrorCallback failed() {
    return [this](int status, std::string const& message) {
      events.push_back(std::to_string(status) + ":" + message);
    };
  }
  // Satisfied by `count` events or more, so it can't show that a call answered only once; tests
  // that need this compare the events again after settle(). False means that the pump gave up
  // first.
  bool waitFor(size_t count) {
    return pumpUntil([this, count] { return events.size() >= count; });
  }
  // The one event that the next call brings.
  std::string next(std::function<int()> const& call) {
    // Taken before the call, so that answers from earlier calls on the same Heard don't end the
    // wait.
    size_t const before = events.size();
    int const started = call();
    // A call refused at once is reported by its return value instead of waiting for a callback.
    // The text matches no expected outcome, so the comparison fails and shows the number.
    if (started != 0) return "returned " + std::to_string(started);
    if (!waitFor(before + 1)) return "nothing heard";
    return events.back();
  }
};

// Gives a late or second callback the chance to arrive before a test claims that nothing more was
// heard. The ten passes run back to back, without a condition to wait for.
void settle() {
  for (int i = 0; i < 10; ++i) vnt::Application::update();
}

// gtest builds a new fixture for each test, so cloud, clock and identity are not shared between
// tests. The members are destroyed in reverse order: the identity goes before the cloud that it
// signed in to.
class CodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file outlasts a test, so it is deleted before the sign-in below. The result is ignored,
    // since there may be no file yet.
    std::remove(testsupport::registryPath().c_str());
    // The store name must match the one that cloudPayment() passes. Both lists are set before any
    // payment initialises; the single reward "daily" is what getRewards() is later expected to
    // return.
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    testcloud::catalogService(m_cloud).setProducts("Reward", R"([{"productId":"daily","productType":"CONSUMABLE"}])");
    m_identity = testsupport::signedInIdentity(m_cloud);
  }

  // Every service of the test is gone by now: their code kits go after their
  // last workers, in an update pass.
  void TearDown() override {
    // The count is static, shared by the payments of the whole process, so a worker left over here
    // would also be counted by the next test. Payments local to the test body are already
    // destroyed when TearDown runs.
    EXPECT_TRUE(pumpUntil([] { return Payment::Impl::codeWorkersAlive() == 0; }));
  }

  // With `cloud` false the payment still has an identity, but its code, gift and reward calls
  // answer ERROR_NOT_AVAILABLE. The identity is passed as a plain pointer and stays owned by the
  // fixture, which outlives payments local to a test.
  std::unique_ptr<Payment> cloudPayment(bool cloud = true) {
    return std::unique_ptr<Payment>(new Payment(m_identity.get(), "com.game", "Simulator", cloud));
  }

  // Takes the payment over and hands the same object back once its initialisation has answered. It
  // must wait for that answer, because the callbacks point into a Heard that ends with this
  // function.
  static std::unique_ptr<Payment> initialized(std::unique_ptr<Payment> payment) {
    Heard heard;
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(0, payment->initialize(heard.ok(), heard.failed(), [](Payment::Info const&) {}));
    EXPECT_TRUE(heard.waitFor(1));
    EXPECT_EQ("ok:Simulator", heard.events.at(0));
    return payment;
  }

  // The reward service answers "LIMIT_EXCEEDED" for "rule" with `next` as it is
  // written.
  void limitExceededIn(std::string const& next) {
    // `next` is pasted into the JSON as text, so a test can send numbers that no 32-bit int holds,
    // such as 4294967301. The reply stays in force for later requests until clearFaults().
    m_cloud.inject(testcloud::Fault("*", "/reward/1.0/*")
                       .answer(200, R"({"result":"LIMIT_EXCEEDED","id":"rule","nextAvailable":)" + next + "}")
                       .beforeRoute()
                       .always());
  }

  // Leaves deliverGift out, because the test that uses this count expects its one sendGift to go
  // out.
  size_t codeRequests() const {
    return m_cloud.requestsTo("GET", "/codes/1.0/verify").size() + m_cloud.requestsTo("POST", "/codes/1.0/redeem").size() +
           m_cloud.requestsTo("GET", "/reward/1.0/verify").size();
  }

  testsupport::FakeClock m_clock;  // first: it clears the queue of deferred calls
  testsupport::ScriptedAlerts m_alerts;
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
};

TEST_F(CodesTest, EachCallChecksInItsOwnOrder) {
  Heard heard;
  // verifyCode, redeemCode, sendGift, verifyReward, with both callbacks or,
  // where `emptyError`, no error callback.
  auto const all = [&heard](Payment& p, bool emptyError) {
    // The success callbacks are given in both cases, so with `emptyError` the error callback is
    // the only thing that can cause ERROR_EMPTY_CALLBACK.
    Payment::ErrorCallback const error = emptyError ? nullptr : heard.failed();
    // A braced list is evaluated from left to right, so the results stand in the order in which
    // the calls were made.
    return std::vector<int>{p.verifyCode(CODE, heard.ok(), error), p.redeemCode(CODE, heard.redeemed(), error),
                            p.sendGift("g", "someone", heard.ok(), error),
                            p.verifyReward("r", heard.rewarded(), error)};
  };
  int const NOT_READY = Payment::ERROR_NOT_READY;
  int const NOT_AVAILABLE = Payment::ERROR_NOT_AVAILABLE;
  int const EMPTY = Payment::ERROR_EMPTY_CALLBACK;

  // Not initialised: the cloud check comes first for redeem and gift only.
  Payment local(paymenttest::STORE_PRODUCTS, "Simulator");
  // This payment is neither initialised nor connected to the cloud, so the code that comes back
  // shows which of the two checks ran first.
  EXPECT_EQ((std::vector<int>{NOT_READY, NOT_AVAILABLE, NOT_AVAILABLE, NOT_READY}), all(local, false));
  // Initialised but without the cloud: now only the cloud check can refuse, and it does so for all
  // four calls.
  EXPECT_EQ(std::vector<int>(4, NOT_AVAILABLE), all(*initialized(cloudPayment(false)), false));
  std::unique_ptr<Payment> cloud = cloudPayment();
  EXPECT_EQ(std::vector<int>(4, NOT_READY), all(*cloud, false));
  // Initialised: the callbacks are checked, except by sendGift, which runs.
  cloud = initialized(std::move(cloud));
  // The 0 means that the gift was sent although its error callback is empty. The request is
  // awaited next, so that the final checks don't run ahead of it.
  EXPECT_EQ((std::vector<int>{EMPTY, EMPTY, 0, EMPTY}), all(*cloud, true));
  ASSERT_TRUE(pumpUntil([this] { return m_cloud.requestsTo("POST", "/reward/1.0/deliverGift").size() == 1; }));
  settle();
  EXPECT_TRUE(heard.events.empty());
  // None of the refusals above may have reached the network, nor may the three calls with an empty
  // error callback.
  EXPECT_EQ(0u, codeRequests());
}

TEST_F(CodesTest, ResultStringsGiveEachOperationsCodeAndMessage) {
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  std::string const NOT_VERIFIED = "Can't verify reward code";
  std::string const RULE_NOT_VERIFIED = "Can't verify reward Id";
  // One result string is given to all three services, so a row shows how four operations read the
  // same text. "LIMIT_EXCEEDED" is unknown to the two code operations, which fall back to -30, but
  // is -42 for gift and reward. The fallbacks, seen with "SOMETHING_NEW", are -30, -30, -40 and
  // -101. The messages differ too: a fixed text for verify and reward, the code itself for redeem,
  // the result string for gift.
  struct Case {
    std::string result;
    std::string verify;  // what each operation hears
    std::string redeem;
    std::string gift;
    std::string reward;
  } const cases[] = {
      {"OK", "ok:gems", "ok:" + CODE + ":code-voucher-1", "ok:gift-voucher-1", "ok:rule:-1"},
      {"CODE_NOT_FOUND", "-31:" + NOT_VERIFIED, "-31:" + CODE, "-40:CODE_NOT_FOUND", "-101:" + RULE_NOT_VERIFIED},
      {"CODE_EXPIRED", "-32:" + NOT_VERIFIED, "-32:" + CODE, "-40:CODE_EXPIRED", "-101:" + RULE_NOT_VERIFIED},
      {"MAX_REDEEMS_EXCEEDED", "-33:" + NOT_VERIFIED, "-33:" + CODE, "-40:MAX_REDEEMS_EXCEEDED",
       "-101:" + RULE_NOT_VERIFIED},
      {"MAX_ACCOUNTS_EXCEEDED", "-34:" + NOT_VERIFIED, "-34:" + CODE, "-40:MAX_ACCOUNTS_EXCEEDED",
       "-101:" + RULE_NOT_VERIFIED},
      {"CODE_NOT_YET_VALID", "-35:" + NOT_VERIFIED, "-35:" + CODE, "-40:CODE_NOT_YET_VALID",
       "-101:" + RULE_NOT_VERIFIED},
      {"RATE_LIMIT_EXCEEDED", "-36:" + NOT_VERIFIED, "-36:" + CODE, "-40:RATE_LIMIT_EXCEEDED",
       "-101:" + RULE_NOT_VERIFIED},
      {"PRODUCT_NOT_FOUND", "-37:" + NOT_VERIFIED, "-37:" + CODE, "-41:PRODUCT_NOT_FOUND",
       "-101:" + RULE_NOT_VERIFIED},
      {"LIMIT_EXCEEDED", "-30:" + NOT_VERIFIED, "-30:" + CODE, "-42:LIMIT_EXCEEDED", "-42:" + RULE_NOT_VERIFIED},
      {"RULE_NOT_FOUND", "-30:" + NOT_VERIFIED, "-30:" + CODE, "-43:RULE_NOT_FOUND", "-43:" + RULE_NOT_VERIFIED},
      {"SOMETHING_NEW", "-30:" + NOT_VERIFIED, "-30:" + CODE, "-40:SOMETHING_NEW", "-101:" + RULE_NOT_VERIFIED},
  };
  Heard heard;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.result);
    // Set again in every round, replacing the previous row's result before the four calls ask for
    // it.
    testcloud::codesService(m_cloud).setCode(CODE, "gems", c.result);
    testcloud::rewardService(m_cloud).setGift("gift", "sword", c.result);
    testcloud::rewardService(m_cloud).setRule("rule", c.result);
    EXPECT_EQ(c.verify, heard.next([&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); }));
    EXPECT_EQ(c.redeem, heard.next([&] { return payment->redeemCode(CODE, heard.redeemed(), heard.failed()); }));
    EXPECT_EQ(c.gift, heard.next([&] { return payment->sendGift("gift", "friend", heard.ok(), heard.failed()); }));
    EXPECT_EQ(c.reward, heard.next([&] { return payment->verifyReward("rule", heard.rewarded(), heard.failed()); }));
  }

  // A reward rule used up for now: available again when the server names a time.
  struct Rule {
    char const* name;
    // A function, because three rows script the reward service with an int and three inject a raw
    // reply.
    std::function<void()> set;
    // Zero and above count as a named time and succeed, below zero fails with -42. The last row
    // needs the full number: the low 32 bits of -4294967296 are 0, which would read as
    // "ok:rule:0".
    std::string heard;
  } const rules[] = {
      {"next available 0", [this] { testcloud::rewardService(m_cloud).setRule("rule", "LIMIT_EXCEEDED", 0); },
       "ok:rule:0"},
      {"next available 3600", [this] { testcloud::rewardService(m_cloud).setRule("rule", "LIMIT_EXCEEDED", 3600); },
       "ok:rule:3600"},
      {"next available -5", [this] { testcloud::rewardService(m_cloud).setRule("rule", "LIMIT_EXCEEDED", -5); },
       "-42:" + RULE_NOT_VERIFIED},
      // Beyond 32 bits the number keeps its sign: the nearest int, never its
      // low bits (2^32 + 5 read as 5, 3e9 as a negative number).
      {"next available 2^32 + 5", [this] { limitExceededIn("4294967301"); }, "ok:rule:2147483647"},
      {"next available 3e9", [this] { limitExceededIn("3000000000"); }, "ok:rule:2147483647"},
      {"next available -2^32", [this] { limitExceededIn("-4294967296"); }, "-42:" + RULE_NOT_VERIFIED},
  };
  for (Rule const& r : rules) {
    SCOPED_TRACE(r.name);
    // Must come before set(): a reply injected by limitExceededIn() in an earlier row would
    // otherwise still answer for the new one.
    m_cloud.clearFaults();
    r.set();
    EXPECT_EQ(r.heard, heard.next([&] { return payment->verifyReward("rule", heard.rewarded(), heard.failed()); }));
  }
}

// A call whose worker is left by an exception of no std type (here thrown by a
// game's log listener as the reply comes in) still answers once with its
// operation's general failure, and the next call goes out.
TEST_F(CodesTest, ACallFailingWithAnExceptionOfNoStdTypeAnswersOnce) {
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  // All three services would answer "OK", so a failure in a row comes from what the row adds: the
  // throwing log and, for redeem, an unreadable reply.
  testcloud::codesService(m_cloud).setCode(CODE, "gems", "OK");
  testcloud::rewardService(m_cloud).setGift("gift", "sword", "OK");
  testcloud::rewardService(m_cloud).setRule("rule", "OK");
  Heard heard;
  // A row pairs a call with the record that throws while being logged and the answer still
  // expected. The reward row gets -40 here, not the -101 of an unknown result, because no result
  // was read.
  struct Row {
    char const* what;
    std::function<int()> call;
    std::string failed;
    char const* thrownFrom;  // the log record
    ThrowingLog::Kind thrown;
  } const rows[] = {
      {"verify", [&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); },
       "-30:Can't parse JSON response from server", "Response: ", ThrowingLog::GAME_FAILURE},
      // A quiet exchange: a std exception thrown from its failure's own record.
      {"redeem",
       [&] {
         // Injected inside the call and without always(), so it serves this one redeem. Set up
         // earlier, its path pattern would also match the verify of the row before; left in force,
         // it would break the verify that ends the round.
         m_cloud.inject(testcloud::Fault("*", "/codes/1.0/*").answer(200, "<html>").beforeRoute());
         return payment->redeemCode(CODE, heard.redeemed(), heard.failed());
       },
       "-30:" + CODE, "Exception in redeem", ThrowingLog::LENGTH_ERROR},
      {"gift", [&] { return payment->sendGift("gift", "friend", heard.ok(), heard.failed()); }, "-40:Unknown exception",
       "Response: ", ThrowingLog::GAME_FAILURE},
      {"reward", [&] { return payment->verifyReward("rule", heard.rewarded(), heard.failed()); },
       "-40:Unknown exception", "Response: ", ThrowingLog::GAME_FAILURE},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    {
      // The inner block limits the throwing listener to the call under test; the verify that ends
      // the round has to run without it.
      testsupport::ThrowingLog throwing(row.thrownFrom, row.thrown);
      EXPECT_EQ(row.failed, heard.next(row.call));
      // A failure's own record follows its answer, on the worker.
      EXPECT_TRUE(pumpUntil([&] { return throwing.thrown(); }));
    }
    // A second answer to the failed call would raise this count during the passes. The verify
    // after it then shows that the payment still sends requests and delivers their answers.
    size_t const before = heard.events.size();
    settle();
    EXPECT_EQ(before, heard.events.size());
    EXPECT_EQ("ok:gems", heard.next([&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); }));
  }
}

TEST_F(CodesTest, RepliesWithoutTheirMembers) {
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  std::string const UNREADABLE = "Can't parse JSON response from server";
  // The operations differ in what they can do without. After a bare "OK", verify fails because it
  // has no product to report, while redeem and gift succeed with an empty voucher and reward
  // succeeds as "ok::-1". A voucher whose id is the number 7 instead of a string makes redeem
  // fail.
  struct Case {
    char const* body;
    std::string verify;  // empty: not asked
    std::string redeem;
    std::string gift;
    std::string reward;
  } const cases[] = {
      // No string "result": an ordinary outcome for codes, a failure for the others.
      {R"({"result":5})", "-30:Can't verify reward code", "-30:" + CODE, "-40:" + UNREADABLE, "-40:" + UNREADABLE},
      {"not json", "-30:" + UNREADABLE, "-30:" + CODE, "-40:" + std::string(), ""},
      // "OK" without the product, or without a voucher.
      {R"({"result":"OK"})", "-30:" + UNREADABLE, "ok:" + CODE + ":", "ok:", "ok::-1"},
      {R"({"result":"OK","voucher":{"id":7}})", "", "-30:" + CODE, "", ""},
  };
  Heard heard;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.body);
    // Removes the two lasting replies of the previous row, so that only this row's body can
    // answer.
    m_cloud.clearFaults();
    m_cloud.inject(testcloud::Fault("*", "/codes/1.0/*").answer(200, c.body).beforeRoute().always());
    m_cloud.inject(testcloud::Fault("*", "/reward/1.0/*").answer(200, c.body).beforeRoute().always());
    if (!c.verify.empty()) {
      EXPECT_EQ(c.verify, heard.next([&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); }));
    }
    if (!c.redeem.empty()) {
      EXPECT_EQ(c.redeem, heard.next([&] { return payment->redeemCode(CODE, heard.redeemed(), heard.failed()); }));
    }
    if (!c.gift.empty()) {
      std::string const got = heard.next([&] { return payment->sendGift("gift", "friend", heard.ok(), heard.failed()); });
      // rfind with position 0 returns 0 only if `got` starts with the expected text: "-40:"
      // accepts whatever message comes after it.
      EXPECT_EQ(0u, got.rfind(c.gift, 0)) << got;  // a parse failure's own text follows
    }
    if (!c.reward.empty()) {
      EXPECT_EQ(c.reward, heard.next([&] { return payment->verifyReward("rule", heard.rewarded(), heard.failed()); }));
    }
  }
}

TEST_F(CodesTest, NotFoundGivesTheFailureOutcome) {
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  // The body expected from fail(404, "gone"). Gift and reward hand it to the game as their
  // message, while verify gives its fixed parse message and redeem the code.
  std::string const body = R"({"error":"gone"})";
  Heard heard;
  // This fault and the three below each serve a single request, so they are injected right before
  // their call and need no clearing in between.
  m_cloud.inject(testcloud::Fault("GET", "/codes/1.0/verify").fail(404, "gone"));
  EXPECT_EQ("-30:Can't parse JSON response from server",
            heard.next([&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); }));
  m_cloud.inject(testcloud::Fault("POST", "/codes/1.0/redeem").fail(404, "gone").beforeRoute());
  EXPECT_EQ("-30:" + CODE, heard.next([&] { return payment->redeemCode(CODE, heard.redeemed(), heard.failed()); }));
  m_cloud.inject(testcloud::Fault("POST", "/reward/1.0/deliverGift").fail(404, "gone").beforeRoute());
  EXPECT_EQ("-40:" + body, heard.next([&] { return payment->sendGift("gift", "friend", heard.ok(), heard.failed()); }));
  m_cloud.inject(testcloud::Fault("GET", "/reward/1.0/verify").fail(404, "gone"));
  EXPECT_EQ("-40:" + body, heard.next([&] { return payment->verifyReward("rule", heard.rewarded(), heard.failed()); }));
}

TEST_F(CodesTest, VouchersLandInTheWalletAndRewardsAreRead) {
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  // Fatal on a wrong size, because the next line reads element 0.
  ASSERT_EQ(1u, payment->getRewards().size());
  EXPECT_EQ("daily", payment->getRewards()[0].getId());
  // A payment built from a product list alone, with no identity and not initialised, has no
  // rewards.
  EXPECT_TRUE(Payment(paymenttest::STORE_PRODUCTS, "Simulator").getRewards().empty());

  testcloud::codesService(m_cloud).setCode(CODE, "gems");
  testcloud::rewardService(m_cloud).setGift("gift", "sword");
  // A second account in the same cloud receives the gift, so the gift's voucher must not show up
  // in the wallet fetched below.
  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  Heard heard;
  EXPECT_EQ("ok:" + CODE + ":code-voucher-1",
            heard.next([&] { return payment->redeemCode(CODE, heard.redeemed(), heard.failed()); }));
  EXPECT_EQ("ok:gift-voucher-1", heard.next([&] {
              return payment->sendGift("gift", other->getUserProfile().getAccountId(), heard.ok(), heard.failed());
            }));
  // getVouchers() is read only after this has answered. One voucher is expected, the one of the
  // redeemed code.
  EXPECT_EQ("ok:Simulator", heard.next([&] { return payment->fetchWallet(heard.ok(), heard.failed()); }));
  ASSERT_EQ(1u, payment->getVouchers().size());
  EXPECT_EQ("code-voucher-1", payment->getVouchers()[0].getId());
  EXPECT_EQ("gems", payment->getVouchers()[0].getProductId());
  EXPECT_EQ(std::vector<std::string>{CODE}, testcloud::codesService(m_cloud).redeemedCodes());
}

TEST_F(CodesTest, NoCodeInAnyLogRecord) {
  // Declared before the payment, so it captures from initialisation on and is still there when the
  // payment is destroyed.
  testsupport::LogCapture log;
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  Heard heard;
  testcloud::codesService(m_cloud).setCode(CODE, "gems");
  EXPECT_EQ("ok:gems", heard.next([&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); }));
  EXPECT_EQ("ok:" + CODE + ":code-voucher-1",
            heard.next([&] { return payment->redeemCode(CODE, heard.redeemed(), heard.failed()); }));
  // Failures; the redeem's server text repeats the code (the redeem's exchange
  // is not traced, its failure is logged).
  m_cloud.inject(testcloud::Fault("GET", "/codes/1.0/verify").fail(404, "no such code"));
  EXPECT_EQ("-30:Can't parse JSON response from server",
            heard.next([&] { return payment->verifyCode(CODE, heard.ok(), heard.failed()); }));
  m_cloud.inject(testcloud::Fault("*", "/codes/1.0/*")
                     .answer(404, R"({"error":"no code )" + CODE + R"("})")
                     .beforeRoute()
                     .always());
  // The code is kept from the log only; the game's error callback still receives it.
  EXPECT_EQ("-30:" + CODE, heard.next([&] { return payment->redeemCode(CODE, heard.redeemed(), heard.failed()); }));
  // Sent as it is.
  EXPECT_EQ(CODE, testcloud::codesService(m_cloud).redeemedCodes().at(0));

  // Compared with an empty list instead of testing a size, so that a failure prints the records
  // that contain the code.
  EXPECT_EQ(std::vector<std::string>(), log.containing(CODE));
  // These counts show that the calls were logged at all, without which the empty list above would
  // prove nothing. Two verifies and two redeems were made, and only the second redeem failed,
  // hence the single exception record.
  EXPECT_EQ(2u, log.startingWith("verifyCode : (***)").size());
  EXPECT_EQ(2u, log.startingWith("redeemCode : (***)").size());
  EXPECT_EQ(2u, log.startingWith("Request: GET " + m_cloud.serverUrl() + "/codes/1.0/verify?code=***").size());
  EXPECT_EQ(1u, log.startingWith("Exception in redeem: ").size());
}

// The game switches accounts while a request's first exchange is out: its repeat
// after a 401 would go out under the other account's token (A's code redeemed
// into B's wallet, A's gift sent from B). It fails instead, as a failed exchange.
TEST_F(CodesTest, EachRequestGoesOutOnlyUnderTheAccountOfItsCall) {
  std::string const player = m_identity->getUserProfile().getAccountId();
  // Read while the player is still signed in; the rounds below need it to come back to this
  // account after each switch.
  std::string const playerToken = testsupport::storedRefreshToken();
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  testcloud::codesService(m_cloud).setCode(CODE, "gems");
  testcloud::rewardService(m_cloud).setGift("gift", "sword");
  testcloud::rewardService(m_cloud).setRule("rule", "OK");
  std::string const refused = "the request's account is not signed in";
  struct Case {
    char const* method;
    char const* path;
    // Takes the Heard as an argument, because every round has its own and checks its complete list
    // of events.
    std::function<int(Payment&, Heard&)> call;
    std::string heard;
  };
  std::vector<Case> const cases = {
      {"GET", "/codes/1.0/verify", [](Payment& p, Heard& h) { return p.verifyCode(CODE, h.ok(), h.failed()); },
       "-30:Can't parse JSON response from server"},
      {"POST", "/codes/1.0/redeem", [](Payment& p, Heard& h) { return p.redeemCode(CODE, h.redeemed(), h.failed()); },
       "-30:" + CODE},
      {"POST", "/reward/1.0/deliverGift",
       [](Payment& p, Heard& h) { return p.sendGift("gift", "friend", h.ok(), h.failed()); }, "-40:" + refused},
      {"GET", "/reward/1.0/verify", [](Payment& p, Heard& h) { return p.verifyReward("rule", h.rewarded(), h.failed()); },
       "-40:" + refused},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    // The previous round ended under the other account, so the player signs in again first. The
    // macro ends the test if the helper fails; a fatal failure inside a helper would otherwise
    // leave only the helper.
    ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, playerToken));
    ASSERT_EQ(player, m_identity->getUserProfile().getAccountId());
    // The 401 is held back for two seconds, which is the time the switch has to fit into. It
    // serves one request: a repeat would reach a service set to "OK" and be heard as a success.
    m_cloud.inject(testcloud::Fault(c.method, c.path).fail(401).beforeRoute().delay(std::chrono::milliseconds(2000)));
    size_t const before = m_cloud.requestsTo(c.method, c.path).size();
    Heard heard;
    ASSERT_EQ(0, c.call(*payment, heard));
    // Switching before the request has arrived could change the account under which it first goes
    // out.
    ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo(c.method, c.path).size() > before; }));
    ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, ""));
    std::string const other = m_identity->getUserProfile().getAccountId();
    ASSERT_NE(player, other);
    // An answer that is already here means that the switch came after the exchange, and the round
    // would show nothing about a repeat.
    ASSERT_TRUE(heard.events.empty()) << "the switch took longer than the held exchange";

    ASSERT_TRUE(heard.waitFor(1));
    settle();
    EXPECT_EQ(std::vector<std::string>{c.heard}, heard.events);
    // One more request than before, so the 401 was not followed by a repeat under the new account.
    EXPECT_EQ(before + 1, m_cloud.requestsTo(c.method, c.path).size());
    // "-voucher-" is the part common to "code-voucher-1" and "gift-voucher-1", so one search
    // covers both kinds.
    EXPECT_EQ(std::string::npos, testcloud::walletService(m_cloud).wallet(other).find("-voucher-"));
  }
  EXPECT_TRUE(testcloud::codesService(m_cloud).redeemedCodes().empty());
}

TEST_F(CodesTest, DestroyedWithARequestInFlight) {
  testsupport::LogCapture log;
  // The calls capture this by reference, so it is declared ahead of the payments and outlives
  // them.
  Heard heard;
  struct Row {
    char const* method;
    char const* path;
    char const* logged;  // the worker's report of its aborted exchange
    std::function<int(Payment&)> call;
  } const rows[] = {
      {"GET", "/codes/1.0/verify", "Exception in verifyRewardCode: ",
       [&](Payment& p) { return p.verifyCode(CODE, heard.ok(), heard.failed()); }},
      {"GET", "/reward/1.0/verify", "Exception in verifyRewardRule: ",
       [&](Payment& p) { return p.verifyReward("rule", heard.rewarded(), heard.failed()); }},
      {"POST", "/codes/1.0/redeem", "Exception in redeem: ",
       [&](Payment& p) { return p.redeemCode(CODE, heard.redeemed(), heard.failed()); }},
      {"POST", "/reward/1.0/deliverGift", "Exception in sendToAnotherAccount: ",
       [&](Payment& p) { return p.sendGift("gift", "friend", heard.ok(), heard.failed()); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.path);
    std::unique_ptr<Payment> payment = initialized(cloudPayment());
    // Far longer than the two-second and four-second limits below, so neither can be met by the
    // reply simply arriving.
    m_cloud.inject(testcloud::Fault(row.method, row.path).delay(std::chrono::seconds(30)));
    size_t const before = m_cloud.requestsTo(row.method, row.path).size();
    ASSERT_EQ(0, row.call(*payment));
    // The payment is destroyed only once the cloud has the request; before that there might be no
    // exchange to abort.
    ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo(row.method, row.path).size() > before; }));
    auto const start = std::chrono::steady_clock::now();
    // The destructor has to return without waiting for the held reply, which the two-second limit
    // checks.
    payment.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // The exchanges are aborted (well before their replies) and the kits go.
  EXPECT_TRUE(pumpUntil([] { return Payment::Impl::codeWorkersAlive() == 0; }, std::chrono::seconds(4)));
  // Read after the workers are gone, when their reports are complete: one from each aborted
  // exchange.
  for (Row const& row : rows) EXPECT_EQ(1u, log.startingWith(row.logged).size()) << row.logged;
  settle();
  // No callback may run for a payment that no longer exists, in any of the four rounds.
  EXPECT_TRUE(heard.events.empty());
}

}  // namespace
