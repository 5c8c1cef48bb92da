// vnt::Payment::consumeVoucher when the platform refuses the consume's worker:
// no request leaves, so the voucher stays the game's, in the recovery record and
// in the list; a retry that cannot start answers the call once and leaves the id
// pending for a later run. A broker request that cannot start is answered as a
// failed exchange. This program stands in for pthread_create so that a test can
// make it fail.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PaymentFixtures.h"
#include "catalog/CatalogImpl.h"
#include "core/TaskQueue.h"
#include "payment/PaymentBroker.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ThreadStartFailures.h"
#include "support/RegistryFile.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/WalletService.h"
#include "util/JSON.h"
#include "vnt/Identity.h"
#include "vnt/Payment.h"
#include "vnt/UserProfile.h"
#include "vnt/Wallet.h"
#include "wallet/WalletImpl.h"


VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using vnt::Payment;

std::vector<std::string> ids(std::vector<vnt::Wallet::Voucher> const& vouchers) {
  std::vector<std::string> out;
  for (vnt::Wallet::Voucher const& v : vouchers) out.push_back(v.getId());
  return out;
}

// A signed-in player whose wallet holds the consumable voucher "v1", and what
// the payment's calls answered, in order.
class ConsumeStart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove(testsupport::registryPath().c_str());
    testcloud::catalogService(cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    testcloud::catalogService(cloud).setProducts("Reward", "[]");
    identity = testsupport::signedInIdentity(cloud);
    testcloud::walletService(cloud).setVouchers(identity->getUserProfile().getAccountId(),
                                                R"([{"id":"v1","productId":"gems","consumable":true}])");
  }

  // Initializes `payment` and waits for its answer.
  void start(Payment& payment) {
    heard.clear();
    ASSERT_EQ(0, payment.initialize(ok, failed, [](Payment::Info const&) {}));
    ASSERT_TRUE(pumpUntil([this] { return !heard.empty(); }));
    ASSERT_EQ(std::vector<std::string>{"ok:Simulator"}, heard);
    heard.clear();
  }

  testsupport::FakeClock clock;  // first: it clears the queue of deferred calls
  testcloud::TestCloud cloud;
  std::unique_ptr<vnt::Identity> identity;
  std::vector<std::string> heard;
  std::function<void(std::string const&)> const ok = [this](std::string const& text) {
    heard.push_back("ok:" + text);
  };
  std::function<void(int, std::string const&)> const failed = [this](int status, std::string const& text) {
    heard.push_back(std::to_string(status) + ":" + text);
  };
};

TEST_F(ConsumeStart, AConsumeThatCannotStartLeavesTheVoucherToTheGame) {
  {
    Payment payment(identity.get(), "com.game", "Simulator", true);
    start(payment);
    vnt::Wallet::Voucher const v1 = payment.getVouchers().at(0);

    testsupport::threadStartFailures() = 1;
    EXPECT_EQ(Payment::ERROR_VOUCHER_CONSUME, payment.consumeVoucher(v1, ok, failed));
    EXPECT_EQ(0, testsupport::threadStartFailures().load());
    EXPECT_TRUE(vnt::Wallet(*identity, "Simulator").getUnconsumedVouchers().empty());
    // The next answer still lists it for the game.
    ASSERT_EQ(0, payment.fetchWallet(ok, failed));
    ASSERT_TRUE(pumpUntil([this] { return !heard.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"ok:Simulator"}, heard);
    EXPECT_EQ(std::vector<std::string>{"v1"}, ids(payment.getVouchers()));
    EXPECT_TRUE(cloud.requestsTo("POST", "/wallet/3.0/consume").empty());
  }
  // Released catalogs and wallets go after their last worker.
  EXPECT_TRUE(pumpUntil(
      [] { return vnt::Wallet::Impl::instances() == 0 && vnt::Catalog::Impl::instanceCount() == 0; }));
}

TEST_F(ConsumeStart, ARetryThatCannotStartAnswersOnceAndLeavesTheIdToTheNextRun) {
  {
    Payment payment(identity.get(), "com.game", "Simulator", true);
    start(payment);
    // The server fails the consume: it is sent again 30 seconds later.
    testsupport::LogCapture log;
    cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(500).beforeRoute());
    ASSERT_EQ(0, payment.consumeVoucher(payment.getVouchers().at(0), ok, failed));
    ASSERT_TRUE(pumpUntil([&log] { return !log.startingWith("Consume voucher v1 failed (500)").empty(); }));
    // The send again starts a drain of its own only once this one has ended.
    ASSERT_TRUE(pumpUntil([] { return vnt::TaskQueueDrains::running() == 0; }));
    for (int frame = 0; frame < 290; ++frame) clock.frame(100);
    ASSERT_TRUE(heard.empty());
    testsupport::threadStartFailures() = 1;
    for (int frame = 0; frame < 20; ++frame) clock.frame(100);
    EXPECT_EQ(0, testsupport::threadStartFailures().load());
    EXPECT_EQ(std::vector<std::string>{std::to_string(Payment::ERROR_VOUCHER_CONSUME) + ":v1"}, heard);
    EXPECT_EQ(1u, cloud.requestsTo("POST", "/wallet/3.0/consume").size());
    EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::Wallet(*identity, "Simulator").getUnconsumedVouchers());
  }
  // The next run asks the wallet: the voucher is still there, so it goes back to
  // the game and the id is done with.
  Payment payment(identity.get(), "com.game", "Simulator", true);
  start(payment);
  EXPECT_TRUE(vnt::Wallet(*identity, "Simulator").getUnconsumedVouchers().empty());
  EXPECT_EQ(std::vector<std::string>{"v1"}, ids(payment.getVouchers()));
}

TEST_F(ConsumeStart, ABrokerRequestThatCannotStartIsAnsweredOnceAsAFailedExchange) {
  lang::Ptr<vnt::payment::PaymentBroker> broker(new vnt::payment::PaymentBroker(identity->getIdentityBase()));
  std::vector<int> statuses;
  testsupport::threadStartFailures() = 1;
  broker->availableLimit([&statuses](int status, util::JSON const&) { statuses.push_back(status); });
  EXPECT_EQ(0, testsupport::threadStartFailures().load());
  EXPECT_TRUE(statuses.empty());  // in a later pass
  for (int i = 0; i < 5; ++i) clock.frame(100);
  EXPECT_EQ(std::vector<int>{-1}, statuses);
  EXPECT_TRUE(cloud.requestsTo("GET", "/wallet/3.0/paymentBroker/availableLimit").empty());
}

}  // namespace
