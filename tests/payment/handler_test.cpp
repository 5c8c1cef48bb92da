// The purchase handlers: the cloud handler's verdicts on the broker's replies
// (scripted through the test cloud), and the local handler without a server.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "payment/CloudPurchaseHandler.h"
#include "payment/LocalPurchaseHandler.h"
#include "payment/PaymentBroker.h"
#include "PaymentFixtures.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentProviderFactory.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/PaymentBrokerService.h"
#include "vnt/Catalog.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::payment::PaymentTransaction;
using vnt::payment::PurchaseHandler;
using vnt::payment::TransactionStatus;
using testsupport::pumpUntil;

// Set during static initialisation, on the thread that goes on to run main and the tests; record()
// compares the answering thread with it.
std::thread::id const HOST = std::this_thread::get_id();

// What a handler answered. The -1 values match no expected status or limit, so a missing answer
// cannot pass for a real one. onHost starts as true and means something only once calls is above
// 0.
struct Verdict {
  int calls = 0;
  int status = -1;
  float limit = -1;
  bool onHost = true;
};

// Makes a callback that stores the answer in verdict. It shares ownership, so an answer that
// arrives after the test has let go of the verdict still writes to a living object. A second
// answer would overwrite the first, and calls is what reveals it.
PurchaseHandler::ResultCallback record(std::shared_ptr<Verdict> const& verdict) {
  return [verdict](lang::Ptr<PaymentTransaction>, TransactionStatus status, float limit) {
    ++verdict->calls;
    verdict->status = status;
    verdict->limit = limit;
    verdict->onHost = std::this_thread::get_id() == HOST;
  };
}

class CloudHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    m_identity = testsupport::signedInIdentity(m_cloud);
    // The broker is built from the identity's base, so the sign-in has to come first; the handler
    // in turn is given the broker by reference.
    m_broker = new vnt::payment::PaymentBroker(m_identity->getIdentityBase());
    m_handler = new vnt::payment::CloudPurchaseHandler(*m_broker);
  }

  // A transaction for "gems" whose default receipt names the product the test broker accepts for
  // it. Passing another productId gives a receipt that the broker refuses.
  lang::Ptr<PaymentTransaction> gems(std::map<std::string, std::string> const& receipt = {{"productId", "p.gems"}}) {
    lang::Ptr<PaymentTransaction> t(
        new PaymentTransaction(m_transactions, "Simulator", paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems")));
    t->setReceiptData(receipt);
    return t;
  }

  // Runs one validation to its answer. No call may have come by the time validate returns: the
  // answer belongs to a later pass, which pumpUntil runs. The checks are EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  std::shared_ptr<Verdict> validate(PaymentTransaction& t) {
    auto verdict = std::make_shared<Verdict>();
    m_handler->validate(t, record(verdict));
    EXPECT_EQ(0, verdict->calls);
    EXPECT_TRUE(pumpUntil([&verdict] { return verdict->calls > 0; }));
    return verdict;
  }

  // Members are destroyed in reverse order: the handler goes before the broker it refers to, and
  // the cloud goes last, after the identity signed in to it.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  paymenttest::NullTransactionListener m_transactions;
  lang::Ptr<vnt::payment::PaymentBroker> m_broker;
  lang::Ptr<PurchaseHandler> m_handler;
};

// The rows share one handler and depend on their order, since a reply without a limit repeats the
// last one known. "purchased" sets 120, which holds up to "receipt status no text"; "limit without
// receipt" sets 50, which holds to the end, through the error replies too.
TEST_F(CloudHandlerTest, RepliesBecomeStatusesAndLimits) {
  struct Row {
    char const* name;
    int httpStatus;  // 0: no override, the broker judges
    char const* body;
    int status;
    float limit;
    // Both ids are expected empty where the reply has none or has one that is not text: the
    // voucher id 8 in "receipt status no text" yields "".
    char const* receiptId;
    char const* voucherId;
  } const rows[] = {
      {"purchased", 200,
       R"({"receipt":{"status":"Purchased","receiptId":"r1"},"voucher":{"id":"v1"},"availableLimit":120})", 0, 120,
       "r1", "v1"},
      {"pending confirmed", 200, R"({"receipt":{"status":"PendingConfirmed"}})", 0, 120, "", ""},
      {"initialized", 200, R"({"receipt":{"status":"Initialized","receiptId":"r2"}})", 2, 120, "r2", ""},
      {"other receipt text", 200, R"({"receipt":{"status":"Refunded"}})", 1, 120, "", ""},
      {"receipt status no text", 200, R"({"receipt":{"status":7},"voucher":{"id":8}})", 1, 120, "", ""},
      {"limit without receipt", 200, R"({"availableLimit":50})", 1, 50, "", ""},
      {"429", 429, "{}", 3, 50, "", ""},
      {"404", 404, "{}", 1, 50, "", ""},
      {"500", 500, "{}", 2, 50, "", ""},
      {"no JSON", 200, "<html>", 2, 50, "", ""},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_cloud.inject(testcloud::Fault("*", "/wallet/3.0/paymentBroker/*").answer(row.httpStatus, row.body).beforeRoute());
    lang::Ptr<PaymentTransaction> const t = gems();
    std::shared_ptr<Verdict> const verdict = validate(*t);
    EXPECT_EQ(1, verdict->calls);
    EXPECT_EQ(row.status, verdict->status);
    EXPECT_EQ(row.limit, verdict->limit);
    EXPECT_TRUE(verdict->onHost);
    EXPECT_EQ(row.receiptId, t->getReceiptId());
    EXPECT_EQ(row.voucherId, t->getVoucherId());
  }
}

TEST_F(CloudHandlerTest, EveryStepIsJudgedByItsReceipt) {
  lang::Ptr<PaymentTransaction> const t = gems();
  t->setReceiptId("r-pending");
  using Step = void (PurchaseHandler::*)(PaymentTransaction&, PurchaseHandler::ResultCallback const&);
  struct Case {
    // The last part of the request path, which is not always the name of the handler's method:
    // fail posts to "failPending".
    char const* method;
    Step step;
  } const steps[] = {{"pending", &PurchaseHandler::pending},
                     {"confirm", &PurchaseHandler::confirm},
                     {"failPending", &PurchaseHandler::fail}};
  for (Case const& c : steps) {
    SCOPED_TRACE(c.method);
    m_cloud.inject(testcloud::Fault("*", "/wallet/3.0/paymentBroker/*")
                       .answer(200, R"({"receipt":{"status":"Initialized"}})")
                       .beforeRoute());
    auto const verdict = std::make_shared<Verdict>();
    ((*m_handler).*(c.step))(*t, record(verdict));
    ASSERT_TRUE(pumpUntil([&verdict] { return verdict->calls > 0; }));
    // The HTTP status is 200, yet the verdict is 2, as for "initialized" in the table above: the
    // receipt in the reply decides, not the transport.
    EXPECT_EQ(2, verdict->status);
    EXPECT_EQ(1u, m_cloud.requestsTo("POST", std::string("/wallet/3.0/paymentBroker/") + c.method).size());
  }
}

// No fault is injected here, so the test broker itself compares receipt and product. A receipt for
// "p.sword" on a "gems" transaction is refused.
TEST_F(CloudHandlerTest, TheBrokerJudgesTheReceipt) {
  lang::Ptr<PaymentTransaction> const good = gems();
  std::shared_ptr<Verdict> verdict = validate(*good);
  EXPECT_EQ(0, verdict->status);
  EXPECT_FALSE(good->getReceiptId().empty());
  EXPECT_FALSE(good->getVoucherId().empty());

  lang::Ptr<PaymentTransaction> const forged = gems({{"productId", "p.sword"}});
  verdict = validate(*forged);
  EXPECT_EQ(1, verdict->status);
  EXPECT_TRUE(forged->getVoucherId().empty());
  // One voucher after two validations: the refused one created none on the server either.
  EXPECT_EQ(1u, testcloud::paymentBroker(m_cloud).allVouchers().size());
}

TEST_F(CloudHandlerTest, LimitIsTheLastKnownOne) {
  // The fault meets the first request only. No limit is known at that point, so the handler
  // answers its initial 300; the second request reaches the broker and brings 0.5.
  m_cloud.inject(testcloud::Fault("GET", "/wallet/3.0/paymentBroker/availableLimit").fail(500));
  std::vector<float> limits;
  m_handler->availableLimit([&limits](float limit) { limits.push_back(limit); });
  ASSERT_TRUE(pumpUntil([&limits] { return limits.size() == 1; }));
  testcloud::paymentBroker(m_cloud).setDefaultLimit(0.5);
  m_handler->availableLimit([&limits](float limit) { limits.push_back(limit); });
  ASSERT_TRUE(pumpUntil([&limits] { return limits.size() == 2; }));
  EXPECT_EQ((std::vector<float>{300.0f, 0.5f}), limits);
}

TEST_F(CloudHandlerTest, HandlerGoneBeforeTheReply) {
  // Capturing starts before the request, because the log line is the proof that the reply arrived.
  // Without it, zero calls could just mean that the test looked too early.
  testsupport::LogCapture log;
  lang::Ptr<PaymentTransaction> const t = gems();
  auto const verdict = std::make_shared<Verdict>();
  m_handler->validate(*t, record(verdict));
  m_handler = nullptr;
  EXPECT_EQ(1, t->referenceCount());  // released at once, on this thread
  // The broker's worker logs the reply just before it queues it.
  ASSERT_TRUE(pumpUntil([&log] { return !log.startingWith("purchase: (200)").empty(); }));
  // These passes give the queued reply its chance to run, and it must find no handler to report
  // to.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, verdict->calls);
}

class LocalHandlerTest : public ::testing::Test {
 protected:
  lang::Ptr<PaymentTransaction> transaction(std::string const& provider) {
    return lang::Ptr<PaymentTransaction>(new PaymentTransaction(
        m_transactions, provider, paymenttest::productOf(paymenttest::STORE_PRODUCTS, "gems")));
  }

  paymenttest::NullTransactionListener m_transactions;
  lang::Ptr<PurchaseHandler> m_handler{new vnt::payment::LocalPurchaseHandler()};
};

TEST_F(LocalHandlerTest, ValidateAnswersBeforeReturning) {
  vnt::Catalog catalog("[]");
  // The pointer is not used again: it keeps a provider of this name in existence while the loop
  // runs. None is made for "Elsewhere", which is the refused case. The catalog is declared first
  // because its address is passed on and it has to outlive the provider.
  lang::Ptr<vnt::payment::PaymentProvider> const simulator(
      vnt::payment::PaymentProviderFactory::getProvider("Simulator", &catalog));
  struct Case {
    char const* provider;
    int status;
  } const cases[] = {{"Simulator", 0}, {"Elsewhere", 1}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.provider);
    testsupport::LogCapture log;
    auto const verdict = std::make_shared<Verdict>();
    // The transaction is a temporary that lives until the end of this statement, which is enough
    // because the answer comes before validate returns. That is also why no pass is run before the
    // checks.
    m_handler->validate(*transaction(c.provider), record(verdict));
    EXPECT_EQ(1, verdict->calls);
    EXPECT_EQ(c.status, verdict->status);
    EXPECT_EQ(300.0f, verdict->limit);
    EXPECT_FALSE(verdict->onHost);  // on the check's worker, while this thread waited
    std::vector<testsupport::LogCapture::Record> const lines =
        log.startingWith(std::string("provider '") + c.provider + "' not found");
    // A refusal logs exactly one line, at error priority, and an accepted transaction logs none.
    EXPECT_EQ(c.status == 1 ? 1u : 0u, lines.size());
    if (!lines.empty()) {
      EXPECT_EQ(lang::log::PRIORITY_ERROR, lines[0].priority);
    }
  }
}

// Unlike validate, these steps only queue their answer. Nothing may be heard before update(), and
// a single pass must then deliver all four answers on the host thread.
TEST_F(LocalHandlerTest, OtherStepsAcceptInALaterPass) {
  lang::Ptr<PaymentTransaction> const t = transaction("Simulator");
  std::vector<std::shared_ptr<Verdict>> verdicts;
  for (auto step : {&PurchaseHandler::pending, &PurchaseHandler::confirm, &PurchaseHandler::fail}) {
    verdicts.push_back(std::make_shared<Verdict>());
    ((*m_handler).*step)(*t, record(verdicts.back()));
  }
  std::vector<float> limits;
  m_handler->availableLimit([&limits](float limit) { limits.push_back(limit); });
  for (auto const& v : verdicts) EXPECT_EQ(0, v->calls);
  EXPECT_TRUE(limits.empty());
  vnt::Application::update();
  for (auto const& v : verdicts) {
    EXPECT_EQ(1, v->calls);
    EXPECT_EQ(0, v->status);
    EXPECT_EQ(300.0f, v->limit);
    EXPECT_TRUE(v->onHost);
  }
  EXPECT_EQ((std::vector<float>{300.0f}), limits);
}

// The answer is already queued when the handler goes, and it must be dropped, not delivered. The
// final reference count of 1 shows that nothing queued still holds the transaction.
TEST_F(LocalHandlerTest, NothingReportsAfterTheHandlerIsGone) {
  lang::Ptr<PaymentTransaction> const t = transaction("Simulator");
  auto const verdict = std::make_shared<Verdict>();
  m_handler->pending(*t, record(verdict));
  m_handler = nullptr;
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, verdict->calls);
  EXPECT_EQ(1, t->referenceCount());
}

}  // namespace
