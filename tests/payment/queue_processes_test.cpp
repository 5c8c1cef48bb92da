// Payment queues of several processes of one game on one data folder (the game
// started twice): none loses another's saved purchases, and none resumes a
// purchase that a live process is still working on; a crashed process's
// purchases are resumed by the next start.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io/AppDataFileLock.h"
#include "io/FolderRoots.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentQueue.h"
#include "payment/PaymentQueueListener.h"
#include "payment/PaymentTransaction.h"
#include "payment/PurchaseHandler.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Application.h"
#include "vnt/Catalog.h"
#include "vnt/payment/ProviderPurchase.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using vnt::payment::PaymentTransaction;

int const BUYERS = 3;
int const ROUNDS = 20;

class NullQueueListener : public vnt::payment::PaymentQueueListener {
 public:
  void onPaymentQueueInitialized(bool) override {}
  void onPaymentTransactionUpdated(vnt::payment::Purchase const&) override {}
  void onPurchaseLimitExceeded() override {}
};

// Counts the verifications asked for and never answers.
class SilentHandler : public vnt::payment::PurchaseHandler {
 public:
  void availableLimit(LimitCallback const&) override {}
  void validate(PaymentTransaction&, ResultCallback const&) override { ++validations; }
  void pending(PaymentTransaction&, ResultCallback const&) override {}
  void confirm(PaymentTransaction&, ResultCallback const&) override {}
  void fail(PaymentTransaction&, ResultCallback const&) override {}
  int validations = 0;
};

// A store that names each purchase with the id the test gives it next.
class NamingStore : public vnt::payment::PaymentProvider {
 public:
  using PaymentProvider::PaymentProvider;
  std::string getName() const override { return "Simulator"; }
  std::string startPurchase(PaymentTransaction const&) override { return nextId; }
  void finishPurchase(PaymentTransaction const&) override {}
  bool isFeatureAvailable(Feature) override { return false; }
  std::string nextId;

 protected:
  void initializeProvider() override {}
};

vnt::Catalog::Product gems() {
  util::JSON json;
  json.parse(R"({"productId":"gems","productType":"CURRENCY","productToken":"t-gems"})");
  return vnt::Catalog::Product(json);
}

// One start of the game's commerce on the data folder.
struct Game {
  Game() : store(new NamingStore(catalog)), handler(new SilentHandler()) {
    queue = new vnt::payment::PaymentQueue(listener, *store, *handler);
  }
  ~Game() { queue = nullptr; }

  // A purchase under `id` that the store has not answered yet, saved.
  PaymentTransaction& buySaved(std::string const& id) {
    store->nextId = id;
    queue->startPurchase(store.ptr(), gems());
    PaymentTransaction& t = *queue->getTransactions().back();
    queue->saveTransaction(t);
    return t;
  }
  // A purchase under `id` that the store has answered: its receipt is being
  // verified (saved on the way in).
  void buyVerifying(std::string const& id) {
    store->nextId = id;
    queue->startPurchase(store.ptr(), gems());
    queue->onProviderPurchaseDone(store.ptr(), vnt::payment::ProviderPurchase(
                                                   vnt::Payment::Info::PURCHASE_SUCCEEDED, gems(), "",
                                                   {{"productId", "gems"}}));
  }
  std::set<std::string> held() const {
    std::set<std::string> ids;
    for (auto const& t : queue->getTransactions()) ids.insert(t->getId());
    return ids;
  }

  vnt::Catalog catalog{"[]"};
  NullQueueListener listener;
  lang::Ptr<NamingStore> store;
  lang::Ptr<SilentHandler> handler;
  lang::Ptr<vnt::payment::PaymentQueue> queue;
};

// The ids of the record's transactions.
std::set<std::string> saved() {
  util::RegistryAccessor accessor;
  util::JSON const& registry = accessor.registry();
  std::set<std::string> ids;
  if (!registry.hasObject("com.velko.payment") || !registry.get("com.velko.payment").hasObject("recovery")) return ids;
  util::JSON const& recovery = registry.get("com.velko.payment").get("recovery");
  if (!recovery.hasObject("transactions")) return ids;
  for (auto const& entry : recovery.get("transactions").getObject()) ids.insert(entry.first);
  return ids;
}

std::string purchaseId(std::string const& buyer, int round) { return "b" + buyer + "-" + std::to_string(round); }
// Every third purchase is finished; the others stay under way.
bool finished(int round) { return round % 3 == 0; }

void useFolderOfParent() {
  char const* const folder = std::getenv("VNT_TEST_FOLDER");
  ASSERT_TRUE(folder);
  io::detail::setAppdataPath(folder);
}

class PaymentQueueProcesses : public ::testing::Test {
 protected:
  // Each test starts on an empty data folder.
  void SetUp() override {
    for (auto const& entry : std::filesystem::directory_iterator(testsupport::appdata()))
      std::filesystem::remove_all(entry.path());
  }
};

// One buyer, run in a child process: saves purchases of its own and finishes
// some of them while the other buyers do the same. The buyers start together,
// once all are up, so that their saves overlap.
TEST_F(PaymentQueueProcesses, DISABLED_Buyer) {
  useFolderOfParent();
  char const* const buyer = std::getenv("VNT_TEST_BUYER");
  ASSERT_TRUE(buyer);
  testsupport::LogCapture log;
  Game game;
  std::string const folder = io::detail::appdataPath();
  std::ofstream(folder + "/ready-" + buyer);
  ASSERT_TRUE(testsupport::waitForFile(folder + "/go"));
  std::set<std::string> kept;
  for (int round = 0; round < ROUNDS; ++round) {
    std::string const id = purchaseId(buyer, round);
    PaymentTransaction& t = game.buySaved(id);
    if (finished(round)) {
      game.queue->finishTransaction(t);
      vnt::Application::update();  // the removal
    } else {
      kept.insert(id);
    }
  }
  EXPECT_EQ(kept, game.held());
  std::set<std::string> const record = saved();
  for (std::string const& id : kept) EXPECT_EQ(1u, record.count(id)) << id;
  EXPECT_TRUE(log.errors().empty()) << log.allText();
}

TEST_F(PaymentQueueProcesses, BuyersOfOneFolderKeepEachOthersPurchases) {
  std::string const folder = io::detail::appdataPath();
  std::vector<std::unique_ptr<testsupport::ChildProcess>> buyers;
  for (int b = 0; b < BUYERS; ++b)
    buyers.emplace_back(new testsupport::ChildProcess(
        "PaymentQueueProcesses.DISABLED_Buyer", {"VNT_TEST_FOLDER=" + folder, "VNT_TEST_BUYER=" + std::to_string(b)}));
  for (int b = 0; b < BUYERS; ++b) ASSERT_TRUE(testsupport::waitForFile(folder + "/ready-" + std::to_string(b)));
  std::ofstream(folder + "/go");
  for (auto& buyer : buyers) ASSERT_TRUE(buyer->succeeded());

  std::set<std::string> expected;
  for (int b = 0; b < BUYERS; ++b)
    for (int round = 0; round < ROUNDS; ++round)
      if (!finished(round)) expected.insert(purchaseId(std::to_string(b), round));
  EXPECT_EQ(expected, saved());
  // A finished purchase leaves no lock file behind.
  size_t locks = 0;
  for (auto const& entry : std::filesystem::directory_iterator(folder))
    locks += entry.path().filename().string().rfind("payment-", 0) == 0;
  EXPECT_EQ(expected.size(), locks);

  // The buyers are gone: the next start takes over all their purchases.
  Game next;
  next.queue->loadRecoveryData();
  EXPECT_EQ(expected, next.held());
}

// A game whose receipt is being verified when the test stops it: it waits until
// it is killed (or gives up after a while).
TEST_F(PaymentQueueProcesses, DISABLED_Verifier) {
  useFolderOfParent();
  Game game;
  game.buyVerifying("verifying");
  ASSERT_EQ(5, game.queue->getTransactions().at(0)->getState());  // Confirming
  ASSERT_EQ(1, game.handler->validations);
  std::ofstream(io::detail::appdataPath() + "/verifier-ready");
  testsupport::waitForFile(io::detail::appdataPath() + "/never");
}

TEST_F(PaymentQueueProcesses, APurchaseUnderWayElsewhereIsLeftToItUntilThatProcessDies) {
  std::string const folder = io::detail::appdataPath();
  std::unique_ptr<testsupport::ChildProcess> other(
      new testsupport::ChildProcess("PaymentQueueProcesses.DISABLED_Verifier", {"VNT_TEST_FOLDER=" + folder}));
  ASSERT_TRUE(testsupport::waitForFile(folder + "/verifier-ready"));

  // Started beside it: its purchase is neither taken nor verified again here,
  // and this game's own saves keep it in the record.
  Game game;
  game.queue->loadRecoveryData();
  game.queue->restart();
  EXPECT_TRUE(game.held().empty());
  EXPECT_EQ(0, game.handler->validations);
  game.buySaved("mine");
  EXPECT_EQ(std::set<std::string>({"mine", "verifying"}), saved());

  // It crashes: a later load here takes its purchase over and verifies it
  // once; a third queue finds nothing left to take.
  other.reset();
  game.queue->loadRecoveryData();
  game.queue->restart();
  EXPECT_EQ(std::set<std::string>({"mine", "verifying"}), game.held());
  EXPECT_EQ(1, game.handler->validations);
  Game third;
  third.queue->loadRecoveryData();
  EXPECT_TRUE(third.held().empty());
}

TEST_F(PaymentQueueProcesses, WithoutTheRegistrysLockNothingIsLoadedOrClaimed) {
  // A purchase an earlier run left: free for the next start.
  { Game earlier; earlier.buySaved("left"); }
  testsupport::LogCapture log;
  Game game;
  {
    // Another process's writer, holding the registry past the wait: what it
    // writes is not in this read.
    io::AppDataFileLock writer("tarvix.registry");
    game.queue->loadRecoveryData();
  }
  EXPECT_TRUE(game.held().empty());
  std::vector<testsupport::LogCapture::Record> const warnings = log.startingWith("Unfinished purchases not loaded");
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ(lang::log::PRIORITY_WARNING, warnings[0].priority);
  // Nothing was claimed: a start that has the lock takes it over.
  Game other;
  other.queue->loadRecoveryData();
  EXPECT_EQ(std::set<std::string>{"left"}, other.held());
  game.queue->loadRecoveryData();
  EXPECT_TRUE(game.held().empty());
}

}  // namespace
