// vnt::Payment: initialisation in both modes, the catalog cache, the queries and
// the wallet operations, against the test cloud's catalog, broker and wallet
// services, with the simulator store answered by a script.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "PaymentFixtures.h"
#include "catalog/CatalogImpl.h"
#include "io/AppDataFileLock.h"
#include "net/HttpRequest.h"
#include "payment/PaymentImpl.h"
#include "payment/SimulatorPaymentProvider.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimitZero.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/RegistryFile.h"
#include "support/ScriptedAlerts.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/PaymentBrokerService.h"
#include "support/cloud/WalletService.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/Payment.h"
#include "vnt/UserProfile.h"
#include "vnt/Wallet.h"
#include "wallet/WalletImpl.h"
#include "wallet/WalletRecovery.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using vnt::Payment;

// What the game heard, in order: "ok:<name>" or "<status>:<message>".
struct Heard {
  std::vector<std::string> events;
  Payment::SuccessCallback success() {
    return [this](std::string const& name) { events.push_back("ok:" + name); };
  }
  Payment::ErrorCallback error() {
    return [this](int status, std::string const& message) {
      events.push_back(std::to_string(status) + ":" + message);
    };
  }
  Payment::PurchaseStatusCallback purchase() {
    return [this](Payment::Info const& info) {
      events.push_back("purchase:" + Payment::Info::statusToString(info.getStatus()));
    };
  }
  Payment::VoucherConsumedCallback consumed() {
    return [this](std::string const& voucherId, std::string const& productId) {
      events.push_back("consumed:" + voucherId + ":" + productId);
    };
  }
  bool waitFor(size_t count) {
    return pumpUntil([this, count] { return events.size() >= count; });
  }
};

// A few passes more: nothing else arrives.
void settle() {
  for (int i = 0; i < 10; ++i) vnt::Application::update();
}

std::string const VOUCHERS =
    R"([{"id":"v1","productId":"gems","consumable":true},{"id":"v2","productId":"sword","consumable":false}])";

class PaymentServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove(testsupport::registryPath().c_str());
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    testcloud::catalogService(m_cloud).setProducts("Reward", R"([{"productId":"r1","productType":"CONSUMABLE"}])");
    m_identity = testsupport::signedInIdentity(m_cloud);
    m_account = m_identity->getUserProfile().getAccountId();
  }

  std::unique_ptr<Payment> cloudPayment(bool cloud = true) {
    return std::unique_ptr<Payment>(new Payment(m_identity.get(), "com.game", "Simulator", cloud));
  }

  // Initialised; fails the test otherwise.
  std::unique_ptr<Payment> initialized(std::unique_ptr<Payment> payment) {
    Heard heard;
    EXPECT_EQ(0, payment->initialize(heard.success(), heard.error(), heard.purchase()));
    EXPECT_TRUE(heard.waitFor(1));
    EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
    EXPECT_TRUE(payment->isInitialized());
    return payment;
  }

  // Frames of 0.2 s of update time until `done`: the update seconds it took, or
  // -1 when 30 s of real time went by first (replies come on their own time).
  double advanceUntil(std::function<bool()> const& done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int frame = 0;; ++frame) {
      if (done()) return frame * 0.2;
      if (std::chrono::steady_clock::now() > deadline) return -1;
      m_clock.frame(200);
      std::this_thread::yield();
    }
  }

  // Released catalogs and wallets are freed on the host's thread after their
  // last worker: pass frames until they are, before the clock drops the queue.
  void TearDown() override {
    EXPECT_TRUE(pumpUntil(
        [] { return vnt::Wallet::Impl::instances() == 0 && vnt::Catalog::Impl::instanceCount() == 0; }));
  }

  size_t requests(std::string const& method, std::string const& path) const {
    return m_cloud.requestsTo(method, path).size();
  }

  testsupport::FakeClock m_clock;  // first: it clears the queue of deferred calls
  testsupport::ScriptedAlerts m_alerts;
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  std::string m_account;
};

TEST_F(PaymentServiceTest, LocalModeInitialisesWithoutServer) {
  Payment payment(paymenttest::STORE_PRODUCTS, "Simulator");
  Heard heard;
  ASSERT_EQ(0, payment.initialize(heard.success(), heard.error(), heard.purchase()));
  EXPECT_FALSE(payment.isInitialized());
  ASSERT_TRUE(heard.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
  EXPECT_TRUE(payment.isInitialized());
  EXPECT_TRUE(payment.isEnabled());
  int const caps = payment.getCapabilities();
  EXPECT_TRUE(caps & Payment::CAPABILITY_LOCAL);
  EXPECT_FALSE(caps & Payment::CAPABILITY_CLOUD);
  EXPECT_EQ(Payment::CAPABILITY_RESTORE | Payment::CAPABILITY_RESTORE_ON_REQUEST,
            caps & (Payment::CAPABILITY_RESTORE | Payment::CAPABILITY_RESTORE_ON_REQUEST));
  EXPECT_EQ("Simulator", payment.getProviderName());
  EXPECT_EQ(2u, payment.getCatalog().size());
  EXPECT_EQ(300.0f, payment.getPurchaseLimit());
  EXPECT_TRUE(payment.getBalances().empty());
  EXPECT_TRUE(payment.getVouchers().empty());
  EXPECT_EQ(Payment::ERROR_NOT_AVAILABLE, payment.fetchCatalog(heard.success(), heard.error()));
  EXPECT_TRUE(m_cloud.requests().empty() || requests("GET", "/wallet/3.0/state") == 0);
}

TEST_F(PaymentServiceTest, UnknownProviderIsReportedAndNothingIsAvailable) {
  Payment payment(paymenttest::STORE_PRODUCTS, "Elsewhere");
  Heard heard;
  ASSERT_EQ(0, payment.initialize(heard.success(), heard.error(), heard.purchase()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ(std::vector<std::string>{"-2:Payment provider is not available."}, heard.events);
  EXPECT_FALSE(payment.isEnabled());
  EXPECT_TRUE(payment.getCatalog().empty());
  EXPECT_EQ("", payment.getProviderName());
  EXPECT_EQ(0.0f, payment.getPurchaseLimit());
  EXPECT_EQ(Payment::ERROR_NOT_READY, payment.fetchCatalog(heard.success(), heard.error()));
}

TEST_F(PaymentServiceTest, MisuseOfInitializeChangesNothing) {
  Payment payment(paymenttest::STORE_PRODUCTS, "Simulator");
  Heard heard;
  EXPECT_EQ(Payment::ERROR_EMPTY_CALLBACK, payment.initialize(nullptr, heard.error(), heard.purchase()));
  EXPECT_EQ(Payment::ERROR_EMPTY_CALLBACK, payment.initialize(heard.success(), nullptr, heard.purchase()));
  EXPECT_EQ(Payment::ERROR_EMPTY_CALLBACK, payment.initialize(heard.success(), heard.error(), nullptr));
  ASSERT_EQ(0, payment.initialize(heard.success(), heard.error(), heard.purchase()));
  Heard second;
  EXPECT_EQ(Payment::ERROR_BUSY, payment.initialize(second.success(), second.error(), second.purchase()));
  ASSERT_TRUE(heard.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
  EXPECT_TRUE(second.events.empty());
  // Once done, it may run again.
  EXPECT_EQ(0, payment.initialize(second.success(), second.error(), second.purchase()));
  ASSERT_TRUE(second.waitFor(1));
}

TEST_F(PaymentServiceTest, ProviderStatusesBecomeErrors) {
  struct Case {
    int status;
    std::string heard;
  } const cases[] = {
      {3, "-5:Failed to load catalog."},  {5, "-21:Login canceled by user."}, {6, "-22:Login failed"},
      {1, "-1:Failed to select an initialized provider."}, {7, "-1:Failed to select an initialized provider."},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.status);
    Payment::Impl impl(paymenttest::STORE_PRODUCTS, "Simulator");
    Heard heard;
    ASSERT_EQ(0, impl.initialize(heard.success(), heard.error(), heard.purchase()));
    impl.onProviderInitializationDone(impl.getProvider(), static_cast<vnt::payment::PaymentProviderStatus>(c.status));
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_EQ(c.heard, heard.events[0]);
    // Not busy any more: initialisation may start again.
    EXPECT_EQ(0, impl.initialize(heard.success(), heard.error(), heard.purchase()));
    ASSERT_TRUE(pumpUntil([&impl] { return impl.isInitialized(); }));
  }
  // A real catalog failure in account mode.
  m_cloud.inject(testcloud::Fault("GET", "/catalog/3.0/products").fail(500));
  std::unique_ptr<Payment> payment = cloudPayment();
  Heard heard;
  ASSERT_EQ(0, payment->initialize(heard.success(), heard.error(), heard.purchase()));
  ASSERT_TRUE(heard.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"-5:Failed to load catalog."}, heard.events);
  EXPECT_FALSE(payment->isInitialized());
}

TEST_F(PaymentServiceTest, CloudModeSucceedsAfterWalletAndRewardCatalog) {
  testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
  testcloud::walletService(m_cloud).setBalance(m_account, "gold", 12);
  std::unique_ptr<Payment> payment = cloudPayment();
  Heard heard;
  bool walletAndRewardBefore = false;
  ASSERT_EQ(0, payment->initialize(
                   [&](std::string const& name) {
                     walletAndRewardBefore = requests("GET", "/wallet/3.0/state") == 1 &&
                                             m_cloud.requestsTo("GET", "/catalog/3.0/products").size() == 2;
                     heard.events.push_back("ok:" + name);
                   },
                   heard.error(), heard.purchase()));
  ASSERT_TRUE(heard.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
  EXPECT_TRUE(walletAndRewardBefore);
  EXPECT_EQ("provider=Reward", m_cloud.requestsTo("GET", "/catalog/3.0/products")[1].query);
  EXPECT_EQ(Payment::CAPABILITY_CLOUD, payment->getCapabilities() & (Payment::CAPABILITY_CLOUD | Payment::CAPABILITY_LOCAL));
  EXPECT_EQ(2u, payment->getVouchers().size());
  ASSERT_EQ(1u, payment->getBalances().size());
  EXPECT_EQ(12.0f, payment->getBalances()[0].getAmount());
}

TEST_F(PaymentServiceTest, InitialisationFailuresInCloudMode) {
  struct Case {
    char const* name;
    std::function<void()> fault;
    std::vector<std::string> heard;
    bool initialized;
  } const cases[] = {
      {"wallet",
       [this] { m_cloud.inject(testcloud::Fault("GET", "/wallet/3.0/state").fail(503, "wallet down")); },
       {"-7:{\"error\":\"wallet down\"}"},
       false},
      {"reward catalog", [this] { testcloud::catalogService(m_cloud).setProducts("Reward", "not json"); }, {}, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    std::unique_ptr<Payment> payment = cloudPayment();
    Heard heard;
    ASSERT_EQ(0, payment->initialize(heard.success(), heard.error(), heard.purchase()));
    ASSERT_TRUE(heard.waitFor(1));
    settle();
    ASSERT_EQ(1u, heard.events.size());
    if (!c.heard.empty()) {
      EXPECT_EQ(c.heard, heard.events);
    } else {
      EXPECT_EQ(0u, heard.events[0].rfind("-5:", 0)) << heard.events[0];
    }
    EXPECT_EQ(c.initialized, payment->isInitialized());
  }
}

TEST_F(PaymentServiceTest, UsedUpLimitAtStartReportsBothInModeOrder) {
  // Cloud mode: -3 at once, the success after wallet and reward catalog.
  testcloud::paymentBroker(m_cloud).setDefaultLimit(0);
  {
    std::unique_ptr<Payment> payment = cloudPayment();
    Heard heard;
    ASSERT_EQ(0, payment->initialize(heard.success(), heard.error(), heard.purchase()));
    ASSERT_TRUE(heard.waitFor(2));
    settle();
    EXPECT_EQ((std::vector<std::string>{"-3:User purchase limit exceeded", "ok:Simulator"}), heard.events);
    EXPECT_EQ(0.0f, payment->getPurchaseLimit());
  }
  // Local mode (its handler always allows 300): the queue's report, told here
  // directly, gives the success first.
  Payment::Impl impl(paymenttest::STORE_PRODUCTS, "Simulator");
  Heard heard;
  ASSERT_EQ(0, impl.initialize(heard.success(), heard.error(), heard.purchase()));
  impl.onPaymentQueueInitialized(false);
  vnt::Application::update();
  ASSERT_LE(2u, heard.events.size());
  EXPECT_EQ("ok:Simulator", heard.events[0]);
  EXPECT_EQ("-3:User purchase limit exceeded", heard.events[1]);
}

TEST_F(PaymentServiceTest, PurchaseLimitIsTheSmallerOfQueueAndWallet) {
  struct Case {
    double broker;
    double wallet;
    float expected;
  } const cases[] = {{100, 50, 50}, {40, 80, 40}};
  for (Case const& c : cases) {
    testcloud::paymentBroker(m_cloud).setLimit(m_account, c.broker);
    testcloud::walletService(m_cloud).setLimit(m_account, c.wallet);
    std::unique_ptr<Payment> payment = initialized(cloudPayment());
    EXPECT_EQ(c.expected, payment->getPurchaseLimit());
  }
}

TEST_F(PaymentServiceTest, CatalogCacheIsSavedAndReadWithoutInstance) {
  initialized(cloudPayment());
  std::vector<vnt::Catalog::Product> const cached = Payment::getCachedCatalog("com.game", "Simulator");
  ASSERT_EQ(2u, cached.size());
  EXPECT_EQ("gems", cached[0].getId());
  EXPECT_EQ("sword", cached[1].getId());
  EXPECT_EQ(2u, Payment::getCachedCatalog("com.game", "").size());  // the default provider
  {
    util::RegistryAccessor accessor;
    util::JSON const& record = accessor.registry().get("com.velko.payment").get("com.game:Simulator");
    EXPECT_EQ(cached[0].toJSON().toString(), record.getArray("products")[0].toString());
  }

  // Whatever is missing gives an empty list.
  struct Case {
    char const* name;
    char const* section;  // the section's JSON, or "" for none
  } const cases[] = {
      {"no section", ""},
      {"section not an object", "[]"},
      {"no key", R"({"other:Simulator":{"products":[]}})"},
      {"no products", R"({"com.game:Simulator":{"items":[]}})"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    {
      util::RegistryAccessor accessor;
      accessor.registry().remove("com.velko.payment");
      if (*c.section) {
        util::JSON section;
        section.parse(c.section);
        accessor.registry()["com.velko.payment"] = section;
      }
    }
    EXPECT_TRUE(Payment::getCachedCatalog("com.game", "Simulator").empty());
  }
}

TEST_F(PaymentServiceTest, FetchCatalogReloadsAndSavesAgain) {
  std::unique_ptr<Payment> payment = cloudPayment();
  Heard heard;
  EXPECT_EQ(Payment::ERROR_NOT_READY, payment->fetchCatalog(heard.success(), heard.error()));
  payment = initialized(std::move(payment));

  testcloud::catalogService(m_cloud).setProducts(
      "Simulator", R"([{"productId":"shield","productType":"NONCONSUMABLE","productToken":"t-shield"}])");
  ASSERT_EQ(0, payment->fetchCatalog(heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard.events);
  ASSERT_EQ(1u, payment->getCatalog().size());
  EXPECT_EQ("shield", payment->getCatalog()[0].getId());
  ASSERT_EQ(1u, Payment::getCachedCatalog("com.game", "Simulator").size());

  m_cloud.inject(testcloud::Fault("GET", "/catalog/3.0/products").fail(500));
  ASSERT_EQ(0, payment->fetchCatalog(heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(2));
  settle();
  EXPECT_EQ("-5:Failed to reload catalog", heard.events[1]);
  EXPECT_EQ(2u, heard.events.size());
  EXPECT_TRUE(payment->isInitialized());
}

// A reload asked for while another runs: each call hears its own outcome once,
// and neither reload runs the initialisation again.
TEST_F(PaymentServiceTest, OverlappingCatalogReloadsAnswerEachCallOnce) {
  std::unique_ptr<Payment> payment = cloudPayment();
  Heard init;
  ASSERT_EQ(0, payment->initialize(init.success(), init.error(), init.purchase()));
  ASSERT_TRUE(init.waitFor(1));

  Heard first;
  Heard second;
  ASSERT_EQ(0, payment->fetchCatalog(first.success(), first.error()));
  ASSERT_EQ(0, payment->fetchCatalog(second.success(), second.error()));
  // Each outcome goes to the oldest reload waiting: the first hears first.
  ASSERT_TRUE(second.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, first.events);
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, second.events);
  EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, init.events);
  EXPECT_TRUE(payment->isInitialized());
  EXPECT_EQ(1u, requests("GET", "/wallet/3.0/paymentBroker/availableLimit"));
}

TEST_F(PaymentServiceTest, WalletOperationsNeedCloudModeAndInitialisation) {
  vnt::Wallet::Voucher const voucher("v1", "gems", true, "", vnt::Wallet::Voucher::PURCHASE, "");
  Heard heard;
  auto const all = [&](Payment& p) {
    return std::vector<int>{p.fetchWallet(heard.success(), heard.error()),
                            p.consumeVoucher(voucher, heard.success(), heard.error()),
                            p.moveWallet(*m_identity, heard.success(), heard.error())};
  };
  std::vector<int> const notAvailable(3, Payment::ERROR_NOT_AVAILABLE);
  std::vector<int> const notReady(3, Payment::ERROR_NOT_READY);

  Payment local(paymenttest::STORE_PRODUCTS, "Simulator");
  EXPECT_EQ(notAvailable, all(local));
  EXPECT_EQ(notAvailable, all(*initialized(cloudPayment(false))));
  std::unique_ptr<Payment> cloud = cloudPayment();
  EXPECT_EQ(notReady, all(*cloud));
  settle();
  EXPECT_TRUE(heard.events.empty());
  EXPECT_EQ(0u, requests("GET", "/wallet/3.0/state") + requests("POST", "/wallet/3.0/consume") +
                    requests("POST", "/wallet/3.0/move"));
}

TEST_F(PaymentServiceTest, FetchAndConsume) {
  testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  Heard heard;
  ASSERT_EQ(0, payment->fetchWallet(heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ("ok:Simulator", heard.events[0]);

  // A successful consume: the id leaves the record, the game hears the id.
  vnt::Wallet::Voucher const v1 = payment->getVouchers()[0];
  ASSERT_EQ(0, payment->consumeVoucher(v1, heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(2));
  EXPECT_EQ("ok:v1", heard.events[1]);
  EXPECT_TRUE(payment->getVouchers().size() == 1 && payment->getVouchers()[0].getId() == "v2");

  // 404: -14 with the id, the record cleared, the log line.
  {
    testsupport::LogCapture log;
    ASSERT_EQ(0, payment->consumeVoucher(v1, heard.success(), heard.error()));
    ASSERT_TRUE(heard.waitFor(3));
    EXPECT_EQ("-14:v1", heard.events[2]);
    EXPECT_EQ(1u, log.startingWith("Server response is 404, error code -14").size());
    EXPECT_TRUE(vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers().empty());
  }
  vnt::Wallet::Voucher const v2 = payment->getVouchers()[0];
  // 503: nothing reported, the id kept, sent again every 30 seconds.
  m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(503).beforeRoute().times(2));
  ASSERT_EQ(0, payment->consumeVoucher(v2, heard.success(), heard.error()));
  ASSERT_TRUE(pumpUntil([this] { return requests("POST", "/wallet/3.0/consume") == 3; }));
  settle();
  EXPECT_EQ(3u, heard.events.size());
  EXPECT_EQ(std::vector<std::string>{"v2"}, vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers());
  // Sent again 30 s of update time after each failure has come back.
  EXPECT_GE(advanceUntil([this] { return requests("POST", "/wallet/3.0/consume") == 4; }), 30);
  EXPECT_GE(advanceUntil([&heard] { return heard.events.size() == 4; }), 30);
  ASSERT_EQ(4u, heard.events.size());
  EXPECT_EQ("ok:v2", heard.events[3]);
  EXPECT_TRUE(vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers().empty());
}

TEST_F(PaymentServiceTest, ConsumeWhoseRecoveryRecordCannotBeStoredIsNotSent) {
  // On a full disk a consume sent without its pending id would be lost to a
  // crash or a lost answer: the call fails at once, nothing is sent.
  testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  vnt::Wallet::Voucher const v1 = payment->getVouchers().at(0);
  Heard heard;
  {
    testsupport::FileSizeLimitZero fullDisk;
    EXPECT_EQ(-14, payment->consumeVoucher(v1, heard.success(), heard.error()));
  }
  settle();
  EXPECT_TRUE(heard.events.empty());
  EXPECT_EQ(0u, requests("POST", "/wallet/3.0/consume"));
  EXPECT_TRUE(vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers().empty());
  EXPECT_EQ(2u, payment->getVouchers().size());

  // With room again the same voucher goes.
  ASSERT_EQ(0, payment->consumeVoucher(v1, heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ("ok:v1", heard.events[0]);
}

TEST_F(PaymentServiceTest, ConsumeWhoseOutcomeWasUnknownEndsAsTheServerHasIt) {
  // A reply that stalls fails after a short wait here.
  struct ShortStallLimit {
    net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
    ShortStallLimit() { net::HttpRequest::setDefaultTransferLimits(1000, saved.totalMilliseconds); }
    ~ShortStallLimit() { net::HttpRequest::setDefaultTransferLimits(saved.stallMilliseconds, saved.totalMilliseconds); }
  } const shortStallLimit;
  using testcloud::Fault;
  struct Case {
    char const* name;
    std::function<void()> fault;        // before the consume
    std::function<void()> beforeRetry;  // once the first attempt has failed; null: not retried
    std::string heard;
    bool voucherLeft;  // in the server's wallet and the game's list
  } const cases[] = {
      // Consumed, answered 200 with half a body: a success, the wallet read again.
      {"2xx with a cut body", [this] { m_cloud.inject(Fault("POST", "/wallet/3.0/consume").damage(Fault::CUT_BODY)); },
       nullptr, "ok:v1", false},
      // Consumed, never answered: the retry meets "unknown or consumed" and the
      // wallet shows the voucher gone.
      {"answer stalls", [this] { m_cloud.inject(Fault("POST", "/wallet/3.0/consume").damage(Fault::STALL)); }, [] {},
       "ok:v1", false},
      // Not consumed (a server fault), then refused: the wallet still holds it.
      {"refused after a fault",
       [this] { m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(500).beforeRoute()); },
       [this] { m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(404).beforeRoute()); }, "-14:v1",
       true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
    m_cloud.clearRequests();
    std::unique_ptr<Payment> payment = initialized(cloudPayment());
    vnt::Wallet::Voucher const v1 = payment->getVouchers().at(0);
    testsupport::LogCapture log;
    c.fault();
    Heard heard;
    ASSERT_EQ(0, payment->consumeVoucher(v1, heard.success(), heard.error()));
    if (c.beforeRetry) {
      ASSERT_TRUE(pumpUntil([&log] { return !log.startingWith("Consume voucher v1 failed").empty(); }));
      settle();
      // Not known yet: nothing told, the id kept.
      EXPECT_TRUE(heard.events.empty());
      EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers());
      c.beforeRetry();
      EXPECT_LE(0, advanceUntil([&heard] { return !heard.events.empty(); }));
    } else {
      ASSERT_TRUE(heard.waitFor(1));
    }
    settle();
    EXPECT_EQ(std::vector<std::string>{c.heard}, heard.events);
    EXPECT_EQ(c.beforeRetry ? 2u : 1u, requests("POST", "/wallet/3.0/consume"));
    EXPECT_TRUE(vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers().empty());
    bool const listed = testcloud::walletService(m_cloud).wallet(m_account).find("\"v1\"") != std::string::npos;
    EXPECT_EQ(c.voucherLeft, listed);
    std::vector<vnt::Wallet::Voucher> const vouchers = payment->getVouchers();
    bool const shown = std::any_of(vouchers.begin(), vouchers.end(),
                                   [](vnt::Wallet::Voucher const& v) { return v.getId() == "v1"; });
    EXPECT_EQ(c.voucherLeft, shown);
  }
}

// The simulator under another store's name.
class OtherStore : public vnt::payment::SimulatorPaymentProvider {
 public:
  using SimulatorPaymentProvider::SimulatorPaymentProvider;
  std::string getName() const override { return "Other"; }
};

TEST_F(PaymentServiceTest, AConsumeUnderWayWhenTheProviderChangesAnswersOnce) {
  // The consume fails (500) and waits for its retry when a provider of another
  // name replaces the wallet. The replaced wallet sends the retry and the game
  // hears the server's outcome; with the service gone first, nothing is heard
  // and the id stays pending for the next run.
  testcloud::catalogService(m_cloud).setProducts("Other", paymenttest::STORE_PRODUCTS);
  struct Case {
    char const* name;
    int retryFault;  // status of the retry's answer; 0: served
    bool serviceGoes;
    std::vector<std::string> heard;
    bool voucherLeft;
  } const cases[] = {
      {"consumed on the retry", 0, false, {"ok:v1"}, false},
      {"refused on the retry", 404, false, {"-14:v1"}, true},
      {"service gone before the retry", 0, true, {}, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
    m_cloud.clearRequests();
    std::unique_ptr<Payment::Impl> impl(new Payment::Impl(m_identity.get(), "com.game", "Simulator", true));
    Heard init;
    ASSERT_EQ(0, impl->initialize(init.success(), init.error(), init.purchase()));
    ASSERT_TRUE(init.waitFor(1));
    testsupport::LogCapture log;
    m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(500).beforeRoute());
    Heard heard;
    ASSERT_EQ(0, impl->consumeVoucher(impl->getVouchers().at(0), heard.success(), heard.error()));
    ASSERT_TRUE(pumpUntil([&log] { return !log.startingWith("Consume voucher v1 failed (500)").empty(); }));

    impl->replaceProvider([](vnt::Catalog& catalog) { return new OtherStore(catalog); });
    ASSERT_EQ(0, impl->initialize(init.success(), init.error(), init.purchase()));
    ASSERT_TRUE(init.waitFor(2));
    EXPECT_EQ((std::vector<std::string>{"ok:Simulator", "ok:Other"}), init.events);
    EXPECT_EQ("Other", impl->getWallet()->getPaymentProviderName());
    // Its outcome is not known yet: the new wallet's recovery leaves it alone.
    EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers());
    EXPECT_EQ(2, vnt::Wallet::Impl::instances());  // the replaced one is kept for the consume

    if (c.serviceGoes) impl.reset();
    if (c.retryFault) m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(c.retryFault).beforeRoute());
    // Past the retry's time when nothing can answer.
    int64_t const retryPassed = testsupport::FakeClock::now() + 40000;
    EXPECT_LE(0, advanceUntil([&] {
      return c.serviceGoes ? testsupport::FakeClock::now() >= retryPassed : !heard.events.empty();
    }));
    settle();
    EXPECT_EQ(c.heard, heard.events);
    std::vector<testsupport::Request> const consumes = m_cloud.requestsTo("POST", "/wallet/3.0/consume");
    ASSERT_EQ(c.serviceGoes ? 1u : 2u, consumes.size());
    // Sent again by the wallet of the provider it was asked under.
    EXPECT_NE(std::string::npos, consumes.back().body.find("\"provider\":\"Simulator\"")) << consumes.back().body;
    EXPECT_EQ(c.serviceGoes ? std::vector<std::string>{"v1"} : std::vector<std::string>(),
              vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers());
    EXPECT_EQ(c.voucherLeft, testcloud::walletService(m_cloud).wallet(m_account).find("\"v1\"") != std::string::npos);
    // The replaced wallet goes after its answer.
    EXPECT_TRUE(pumpUntil([&] { return vnt::Wallet::Impl::instances() == (impl ? 1 : 0); }));
    if (c.serviceGoes) vnt::Wallet(*m_identity, "Simulator").removeUnconsumedVoucher("v1");
  }
}

TEST_F(PaymentServiceTest, AConsumeQueuedOnTheReplacedWalletAnswersOnce) {
  // The consume waits in the wallet's queue behind a fetch whose exchange is
  // held when a provider of another name replaces the wallet: it is still sent
  // (under the provider it was asked under), and the game hears its outcome once.
  testcloud::catalogService(m_cloud).setProducts("Other", paymenttest::STORE_PRODUCTS);
  testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
  std::unique_ptr<Payment::Impl> impl(new Payment::Impl(m_identity.get(), "com.game", "Simulator", true));
  Heard init;
  ASSERT_EQ(0, impl->initialize(init.success(), init.error(), init.purchase()));
  ASSERT_TRUE(init.waitFor(1));
  m_cloud.clearRequests();
  m_cloud.inject(testcloud::Fault("GET", "/wallet/3.0/state").delay(std::chrono::milliseconds(1500)).beforeRoute());
  Heard fetched;
  ASSERT_EQ(0, impl->fetchWallet(fetched.success(), fetched.error()));
  ASSERT_TRUE(m_cloud.waitForRequests(1));
  Heard heard;
  ASSERT_EQ(0, impl->consumeVoucher(impl->getVouchers().at(0), heard.success(), heard.error()));
  EXPECT_EQ(0u, requests("POST", "/wallet/3.0/consume"));  // queued behind the fetch

  impl->replaceProvider([](vnt::Catalog& catalog) { return new OtherStore(catalog); });
  ASSERT_EQ(0, impl->initialize(init.success(), init.error(), init.purchase()));
  ASSERT_TRUE(init.waitFor(2));
  ASSERT_TRUE(heard.waitFor(1));
  ASSERT_TRUE(fetched.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"ok:v1"}, heard.events);
  std::vector<testsupport::Request> const consumes = m_cloud.requestsTo("POST", "/wallet/3.0/consume");
  ASSERT_EQ(1u, consumes.size());
  EXPECT_NE(std::string::npos, consumes.back().body.find("\"provider\":\"Simulator\"")) << consumes.back().body;
  EXPECT_TRUE(vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers().empty());
  EXPECT_TRUE(pumpUntil([] { return vnt::Wallet::Impl::instances() == 1; }));
}

TEST_F(PaymentServiceTest, FailedMoveNeverCarriesTheSourceToken) {
  std::unique_ptr<Payment> payment = initialized(cloudPayment());
  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  std::string const token = other->getIdentityBase()->getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
  m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/move").fail(500, "move refused").beforeRoute());
  testsupport::LogCapture log;
  Heard heard;
  ASSERT_EQ(0, payment->moveWallet(*other, heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(1));
  EXPECT_EQ(0u, heard.events[0].rfind("-9:", 0)) << heard.events[0];
  EXPECT_EQ(std::string::npos, heard.events[0].find(token));
  EXPECT_TRUE(log.containing(token).empty());
  EXPECT_EQ(1u, log.startingWith("moveWallet : ()").size());

  // A move that goes through: the game hears the source account's token.
  testcloud::walletService(m_cloud).setVouchers(other->getUserProfile().getAccountId(), VOUCHERS);
  ASSERT_EQ(0, payment->moveWallet(*other, heard.success(), heard.error()));
  ASSERT_TRUE(heard.waitFor(2));
  EXPECT_EQ("ok:" + other->getIdentityBase()->getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT), heard.events[1]);
  EXPECT_EQ(2u, payment->getVouchers().size());
}

TEST_F(PaymentServiceTest, PendingConsumptionsAreRecoveredAtInitialisation) {
  // Pending ids left by an earlier run, settled by the wallet's answer: a voucher
  // the server still lists goes back to the game, unconsumed (the earlier run's
  // callbacks are gone); one it no longer lists was consumed, and the game hears
  // of it once. Every id leaves the record without a request, and the game reads
  // the server's wallet. Ids recorded without their product (by an earlier
  // version) are reported with an empty one.
  testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
  struct Case {
    char const* name;
    std::vector<std::string> pending;
    std::vector<std::string> reported;
  } const cases[] = {
      {"consumable voucher", {"v1"}, {}},
      {"not consumable", {"v2"}, {}},
      {"not in the wallet", {"v9"}, {"consumed:v9:"}},
      {"several", {"v9", "v1", "v8", "v2"}, {"consumed:v9:", "consumed:v8:"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    {
      vnt::Wallet recorder(*m_identity, "Simulator");
      for (std::string const& id : c.pending) recorder.saveUnconsumedVoucher(id);
    }
    Heard heard;
    std::unique_ptr<Payment> payment = cloudPayment();
    payment->setVoucherConsumedCallback(heard.consumed());
    payment = initialized(std::move(payment));
    std::vector<std::string> shown;
    for (vnt::Wallet::Voucher const& voucher : payment->getVouchers()) shown.push_back(voucher.getId());
    EXPECT_EQ((std::vector<std::string>{"v1", "v2"}), shown);
    ASSERT_TRUE(heard.waitFor(c.reported.size()));
    settle();
    EXPECT_EQ(c.reported, heard.events);
    vnt::Wallet reader(*m_identity, "Simulator");
    EXPECT_TRUE(reader.getUnconsumedVouchers().empty());
    EXPECT_EQ(0u, requests("POST", "/wallet/3.0/consume"));
  }
}

TEST_F(PaymentServiceTest, ACarriedOutConsumeWaitsForAListener) {
  // Without a callback nothing is told, and the id stays for a start that has one.
  vnt::walletrecovery::save(vnt::walletrecovery::Pending{"v9", "gems", m_account});
  {
    std::unique_ptr<Payment> payment = initialized(cloudPayment());
    settle();
  }
  EXPECT_EQ(std::vector<std::string>{"v9"}, vnt::walletrecovery::pendingIds());
  Heard heard;
  std::unique_ptr<Payment> payment = cloudPayment();
  payment->setVoucherConsumedCallback(heard.consumed());
  payment = initialized(std::move(payment));
  ASSERT_TRUE(heard.waitFor(1));
  settle();
  EXPECT_EQ(std::vector<std::string>{"consumed:v9:gems"}, heard.events);
  EXPECT_TRUE(vnt::walletrecovery::pendingIds().empty());
  // Told once: a later start has nothing to tell.
  Heard again;
  payment = cloudPayment();
  payment->setVoucherConsumedCallback(again.consumed());
  payment = initialized(std::move(payment));
  settle();
  EXPECT_TRUE(again.events.empty());
}

TEST_F(PaymentServiceTest, WithoutTheRegistrysLockTheRecoverySettlesNothing) {
  // Another process's writer holds the registry past the wait while this one
  // starts: its read may be stale, so no pending consume is settled or told; the
  // next start, with the lock, tells it.
  vnt::walletrecovery::save(vnt::walletrecovery::Pending{"v9", "gems", m_account});
  testsupport::LogCapture log;
  Heard heard;
  {
    io::AppDataFileLock writer("tarvix.registry");
    std::unique_ptr<Payment> payment = cloudPayment();
    payment->setVoucherConsumedCallback(heard.consumed());
    ASSERT_EQ(0, payment->initialize(heard.success(), heard.error(), heard.purchase()));
    ASSERT_TRUE(pumpUntil([&log] { return !log.startingWith("Pending consumes not settled").empty(); },
                          std::chrono::seconds(120)));
    settle();
  }
  EXPECT_EQ(std::vector<std::string>{"v9"}, vnt::walletrecovery::pendingIds());
  for (std::string const& event : heard.events) EXPECT_EQ(std::string::npos, event.find("consumed:")) << event;
  Heard next;
  std::unique_ptr<Payment> payment = cloudPayment();
  payment->setVoucherConsumedCallback(next.consumed());
  payment = initialized(std::move(payment));
  ASSERT_TRUE(next.waitFor(1));
  EXPECT_EQ(std::vector<std::string>{"consumed:v9:gems"}, next.events);
}

TEST_F(PaymentServiceTest, AnotherAccountsPendingConsumeEndsAsTheServerHasIt) {
  // A consume of A's that an earlier run left with its outcome unknown (the id
  // is recorded per installation, with its account), then B's start, which
  // leaves it alone, then A's: A reads its server's wallet, and hears of the
  // consume when it was carried out.
  std::string const first = m_account;
  std::string const firstToken = testsupport::storedRefreshToken();
  struct Case {
    char const* name;
    std::string serverAfterConsume;  // A's vouchers once the consume did or did not land
    std::vector<std::string> shown;  // to A at its next start
    std::vector<std::string> reported;
  } const cases[] = {
      {"consumed, answer lost", R"([{"id":"v2","productId":"sword","consumable":false}])", {"v2"},
       {"consumed:v1:gems"}},
      {"never reached the server", VOUCHERS, {"v1", "v2"}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testcloud::walletService(m_cloud).setVouchers(first, c.serverAfterConsume);
    vnt::walletrecovery::save(vnt::walletrecovery::Pending{"v1", "gems", first});

    ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, ""));
    ASSERT_NE(first, m_identity->getUserProfile().getAccountId());
    {
      Heard other;
      std::unique_ptr<Payment> payment = cloudPayment();
      payment->setVoucherConsumedCallback(other.consumed());
      payment = initialized(std::move(payment));
      EXPECT_TRUE(payment->getVouchers().empty());
      settle();
      EXPECT_TRUE(other.events.empty());
      EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::walletrecovery::pendingIds());
    }

    ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_identity, firstToken));
    ASSERT_EQ(first, m_identity->getUserProfile().getAccountId());
    Heard heard;
    std::unique_ptr<Payment> payment = cloudPayment();
    payment->setVoucherConsumedCallback(heard.consumed());
    payment = initialized(std::move(payment));
    ASSERT_TRUE(heard.waitFor(c.reported.size()));
    settle();
    EXPECT_EQ(c.reported, heard.events);
    std::vector<std::string> shown;
    for (vnt::Wallet::Voucher const& voucher : payment->getVouchers()) shown.push_back(voucher.getId());
    EXPECT_EQ(c.shown, shown);
    EXPECT_TRUE(vnt::Wallet(*m_identity, "Simulator").getUnconsumedVouchers().empty());
    EXPECT_EQ(0u, requests("POST", "/wallet/3.0/consume"));
  }
}

// Each call of an initialised service that goes to the network, its exchange
// held far longer than the test: the service returns at once, the exchange is
// aborted (the wallets and catalogs go well before the held reply), nothing
// reaches the game, and a voucher being consumed stays pending for the next run.
TEST_F(PaymentServiceTest, DestroyedWithACallsExchangeHeldReturnsAtOnceAndCallsNothing) {
  testcloud::walletService(m_cloud).setVouchers(m_account, VOUCHERS);
  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  Heard heard;
  struct Row {
    char const* method;
    char const* path;
    std::vector<std::string> pending;  // voucher ids left for the next run
    std::function<int(Payment&)> call;
  } const rows[] = {
      {"GET", "/wallet/3.0/state", {}, [&](Payment& p) { return p.fetchWallet(heard.success(), heard.error()); }},
      {"GET", "/catalog/3.0/products", {},
       [&](Payment& p) { return p.fetchCatalog(heard.success(), heard.error()); }},
      {"POST", "/wallet/3.0/consume", {"v1"},
       [&](Payment& p) { return p.consumeVoucher(p.getVouchers().at(0), heard.success(), heard.error()); }},
      {"POST", "/wallet/3.0/move", {},
       [&](Payment& p) { return p.moveWallet(*other, heard.success(), heard.error()); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.path);
    std::unique_ptr<Payment> payment = initialized(cloudPayment());
    m_cloud.inject(testcloud::Fault(row.method, row.path).delay(std::chrono::seconds(30)));
    size_t const before = requests(row.method, row.path);
    ASSERT_EQ(0, row.call(*payment));
    ASSERT_TRUE(pumpUntil([&] { return requests(row.method, row.path) > before; }));
    auto const start = std::chrono::steady_clock::now();
    payment.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(pumpUntil(
        [] { return vnt::Wallet::Impl::instances() == 0 && vnt::Catalog::Impl::instanceCount() == 0; },
        std::chrono::seconds(10)));
    settle();
    EXPECT_TRUE(heard.events.empty());
    vnt::Wallet wallet(*m_identity, "Simulator");
    EXPECT_EQ(row.pending, wallet.getUnconsumedVouchers());
    for (std::string const& id : row.pending) wallet.removeUnconsumedVoucher(id);
  }
}

TEST_F(PaymentServiceTest, DestroyedWithResultsQueuedOrWorkersRunning) {
  Heard heard;
  // Results queued: the success of a local initialisation.
  {
    Payment payment(paymenttest::STORE_PRODUCTS, "Simulator");
    ASSERT_EQ(0, payment.initialize(heard.success(), heard.error(), heard.purchase()));
    ASSERT_TRUE(pumpUntil([&payment] { return payment.isInitialized(); }));
  }
  // Workers running: the catalog fetch, then the wallet fetch.
  for (char const* path : {"/catalog/3.0/products", "/wallet/3.0/state"}) {
    SCOPED_TRACE(path);
    m_cloud.inject(testcloud::Fault("GET", path).delay(std::chrono::milliseconds(300)));
    std::unique_ptr<Payment> payment = cloudPayment();
    ASSERT_EQ(0, payment->initialize(heard.success(), heard.error(), heard.purchase()));
    ASSERT_TRUE(pumpUntil([this, path] { return requests("GET", path) > 0; }));
    payment.reset();
  }
  // The catalogs and the wallet go after their last workers.
  ASSERT_LE(0, advanceUntil([] { return vnt::Wallet::Impl::instances() == 0 && vnt::Catalog::Impl::instanceCount() == 0; }));
  settle();
  EXPECT_TRUE(heard.events.empty());
}

}  // namespace
