// The store providers: shared logic, the simulator with scripted alert answers,
// and the factory.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lang/Exception.h"
#include "payment/PaymentProviderFactory.h"
#include "PaymentFixtures.h"
#include "payment/PaymentProviderPurchaseListener.h"
#include "payment/PaymentTransaction.h"
#include "payment/SimulatorPaymentProvider.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ScriptedAlerts.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "util/JSON.h"
#include "vnt/Catalog.h"
#include "vnt/payment/ProviderPurchase.h"
#include "vnt/payment/Purchase.h"

// Puts the simulator store, the provider base class and the factory through their public calls and
// compares what callbacks, listeners and the log receive. SimulatorTest works on a local catalog:
// a test scripts the answer to the coming alert, starts a purchase or restore, then pumps updates
// until RecordingPurchaseListener or a callback has heard the outcome. Because questions and
// answers arrive in later passes, the script has to be in place before the pumping starts.
// CloudCatalogTest loads the product list from the test cloud instead, and the last tests need no
// store answer at all.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::Payment;
using vnt::payment::PaymentProvider;
using vnt::payment::PaymentTransaction;
using vnt::payment::SimulatorPaymentProvider;
using testsupport::pumpUntil;

// The products differ in which fields they carry: gems has provider data that competes with its
// own name and price, sword and shield have only a name and a reference price, and free has
// neither. StoreViewOfEachProduct compares by position, so a product added or moved here needs the
// same change in its table.
char const* const CATALOG = R"([
  {"productId":"gems","providerProductId":"p.gems","productType":"CURRENCY","name":"Gems","referencePrice":1.99,
   "providerData":{"price":"1,99 EUR","name":"Gem pack"}},
  {"productId":"sword","productType":"NONCONSUMABLE","name":"Sword","referencePrice":0.99},
  {"productId":"shield","productType":"NONCONSUMABLE","name":"Shield","referencePrice":5},
  {"productId":"free","productType":"CONSUMABLE"}])";

// Initialised at namespace scope, so it holds the id of the thread that starts the test program,
// which then also runs the tests and pumps the updates.
std::thread::id const HOST = std::this_thread::get_id();

// Plain copies of a reported purchase, so a test can compare them after the callback has returned
// and its purchase reference is no longer usable. The status is kept as its name, which makes a
// failed comparison readable.
struct Report {
  std::string productId;
  std::string status;
  std::string transactionId;
  std::map<std::string, std::string> receipt;
};

// Records what the provider reports, and that it reports on the host's thread.
class RecordingPurchaseListener : public vnt::payment::PaymentProviderPurchaseListener {
 public:
  void onProviderPurchaseUIDismissed(PaymentProvider*, std::string const& productId) override {
    dismissed.push_back(productId);
  }
  // The flag is only ever set, so one report from another thread stays visible even after a test
  // has cleared the reports between its cases.
  void onProviderPurchaseDone(PaymentProvider*, vnt::payment::ProviderPurchase const& purchase) override {
    if (std::this_thread::get_id() != HOST) offHost = true;
    reports.push_back(Report{purchase.getProduct().getId(), vnt::payment::Purchase::statusToString(purchase.getStatus()),
                             purchase.getTransactionId(), purchase.getReceiptData()});
  }
  std::vector<Report> reports;
  std::vector<std::string> dismissed;
  bool offHost = false;
};

using paymenttest::NullTransactionListener;

// The id is pasted into the JSON text unescaped, so it must not contain quotes or backslashes.
// "gems" gives the provider id "p.gems", as in CATALOG. The type is CONSUMABLE whatever CATALOG
// says, and an id CATALOG lacks also works, which the unknown product test uses.
vnt::Catalog::Product product(std::string const& id) {
  util::JSON json;
  json.parse(R"({"productType":"CONSUMABLE","productId":")" + id + R"(","providerProductId":"p.)" + id + "\"}");
  return vnt::Catalog::Product(json);
}

// A simulator on a local catalog, initialised, with a recording purchase listener.
class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vnt::Application::update();  // earlier tests' leftovers run now
    m_simulator = new SimulatorPaymentProvider(m_catalog);
    m_simulator->setPurchaseListener(&m_listener);
    // -1 stands for "not called yet": the wait below ends once the callback has stored a status of
    // 0 or more. The callback writes to this local by reference, so it has to run before SetUp
    // returns.
    int status = -1;
    m_simulator->initialize(nullptr, [&status](PaymentProvider*, vnt::payment::PaymentProviderStatus s) { status = s; });
    ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }));
    ASSERT_EQ(0, status);
  }

  // The returned pointer is the only hold the test keeps on the transaction. In
  // startPurchase(*transactionFor("gems")) it lives until the end of that statement, so the
  // reference is good for the call itself and not for the later passes in which the question is
  // asked.
  lang::Ptr<PaymentTransaction> transactionFor(std::string const& id) {
    return lang::Ptr<PaymentTransaction>(new PaymentTransaction(m_transactions, "Simulator", product(id)));
  }

  // Members are destroyed in reverse order, so the simulator pointer is released before the
  // listeners and the catalog it was set up with. Keep it last.
  testsupport::ScriptedAlerts m_alerts;
  vnt::Catalog m_catalog{CATALOG};
  RecordingPurchaseListener m_listener;
  NullTransactionListener m_transactions;
  lang::Ptr<SimulatorPaymentProvider> m_simulator;
};

TEST_F(SimulatorTest, StoreViewOfEachProduct) {
  // Row i belongs to product i. Without provider data the name also serves as the description, and
  // the price is the reference price as text: 0.99 gives "0.99", 5 gives "5" without decimals, and
  // a missing one gives "0". For gems the provider's name wins, while the description keeps the
  // catalog's "Gems".
  struct Expected {
    char const* name;
    char const* price;
    char const* description;
  } const expected[] = {
      {"Gem pack", "1,99 EUR", "Gems"},  // provider data wins
      {"Sword", "0.99", "Sword"},
      {"Shield", "5", "Shield"},
      {"", "0", ""},
  };
  std::vector<vnt::Catalog::Product> const& products = m_simulator->getCatalog();
  ASSERT_EQ(4u, products.size());
  for (size_t i = 0; i < products.size(); ++i) {
    SCOPED_TRACE(products[i].getId());
    EXPECT_EQ(expected[i].name, products[i].getName());
    EXPECT_EQ(expected[i].price, products[i].getPrice());
    EXPECT_EQ(expected[i].description, products[i].getDescription());
  }
  EXPECT_EQ("", m_catalog.getProducts()[0].getName());  // the catalog's own list is untouched
}

TEST_F(SimulatorTest, UnknownProductFailsDuringTheCall) {
  testsupport::LogCapture log;
  // The empty id says that no purchase was started. Nothing is pumped between this call and the
  // next check, so the failure must have been reported before startPurchase returned.
  EXPECT_EQ("", m_simulator->startPurchase(*transactionFor("nothing")));
  ASSERT_EQ(1u, m_listener.reports.size());
  EXPECT_EQ("nothing", m_listener.reports[0].productId);
  EXPECT_EQ("PURCHASE_FAILED", m_listener.reports[0].status);
  EXPECT_EQ(1u, log.startingWith("ProductId: nothing not found").size());
  // A question would be asked in a later pass, so a few passes have to go by before its absence
  // means anything.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_TRUE(m_alerts.questions().empty());
}

TEST_F(SimulatorTest, PurchaseIsAskedInALaterPassAndAnswered) {
  struct Case {
    char const* button;
    char const* status;
    // Holds only the part known in advance. The transaction id is new for each purchase and is
    // added below, but just for a receipt that has entries: a cancelled purchase must report an
    // empty one.
    std::map<std::string, std::string> receipt;
  } const cases[] = {
      {"Ok", "PURCHASE_SUCCEEDED", {{"productId", "p.gems"}}},
      {"Cancel", "PURCHASE_CANCELED", {}},
  };
  // Upper-case hex digits in groups of 8-4-4-4-12. regex_match has to cover the whole id, so extra
  // characters before or after it fail too.
  std::regex const uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::string previousId;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.button);
    m_listener.reports.clear();
    // The list of questions grows over both cases, so its size before the purchase is the index of
    // the question to come: 0 for Ok, 1 for Cancel.
    size_t const asked = m_alerts.questions().size();
    m_alerts.answerNext(c.button);
    std::string const id = m_simulator->startPurchase(*transactionFor("gems"));
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    EXPECT_NE(previousId, id);
    previousId = id;
    EXPECT_EQ(asked, m_alerts.questions().size());  // not during the call
    ASSERT_TRUE(pumpUntil([this] { return !m_listener.reports.empty(); }));
    testsupport::ScriptedAlerts::Question const question = m_alerts.questions().at(asked);
    EXPECT_EQ("Payment Simulator", question.title);
    EXPECT_EQ("Confirm purchase of gems", question.message);
    EXPECT_EQ((std::vector<std::string>{"Ok", "Cancel"}), question.buttons);
    ASSERT_EQ(1u, m_listener.reports.size());
    EXPECT_EQ("gems", m_listener.reports[0].productId);
    EXPECT_EQ(c.status, m_listener.reports[0].status);
    // The report itself carries no transaction id. The simulator hands it out through
    // startPurchase's return value and, on success, through the receipt.
    EXPECT_EQ("", m_listener.reports[0].transactionId);
    // The store's receipt names the purchase by its id.
    std::map<std::string, std::string> receipt = c.receipt;
    if (!receipt.empty()) receipt["transactionId"] = id;
    EXPECT_EQ(receipt, m_listener.reports[0].receipt);
  }
  EXPECT_FALSE(m_listener.offHost);
}

TEST_F(SimulatorTest, OpenQuestionsKeepTheirOwnProducts) {
  // With answers held back both questions stay open together, which lets the test choose the order
  // in which they are answered.
  m_alerts.holdAnswers(true);
  m_simulator->startPurchase(*transactionFor("gems"));
  m_simulator->startPurchase(*transactionFor("sword"));
  ASSERT_TRUE(pumpUntil([this] { return m_alerts.questions().size() == 2; }));
  // Answered in reverse order.
  std::map<std::string, size_t> index;
  // Looks the questions up by their text, so the test does not depend on which of the two
  // purchases asked first.
  for (size_t i = 0; i < 2; ++i) index[m_alerts.questions()[i].message] = i;
  m_alerts.answer(index["Confirm purchase of sword"], "Cancel");
  // Waiting for this report before giving the second answer fixes the order of the reports. Sword
  // was started last but is reported first, so a simulator that remembered only the latest product
  // would name the wrong one for gems.
  ASSERT_TRUE(pumpUntil([this] { return m_listener.reports.size() == 1; }));
  m_alerts.answer(index["Confirm purchase of gems"], "Ok");
  ASSERT_TRUE(pumpUntil([this] { return m_listener.reports.size() == 2; }));
  EXPECT_EQ("sword", m_listener.reports[0].productId);
  EXPECT_EQ("PURCHASE_CANCELED", m_listener.reports[0].status);
  EXPECT_EQ("gems", m_listener.reports[1].productId);
  EXPECT_EQ("PURCHASE_SUCCEEDED", m_listener.reports[1].status);
  EXPECT_EQ("p.gems", m_listener.reports[1].receipt.at("productId"));
}

TEST_F(SimulatorTest, RestoreAsksAndReportsInALaterPass) {
  EXPECT_TRUE(m_simulator->isFeatureAvailable(PaymentProvider::FEATURE_RESTORE));
  EXPECT_FALSE(m_simulator->isFeatureAvailable(static_cast<PaymentProvider::Feature>(1)));
  EXPECT_EQ(1, m_simulator->getRestoreType());
  for (char const* button : {"Ok", "Cancel"}) {
    SCOPED_TRACE(button);
    int done = 0;
    int failed = 0;
    // The placeholder shows that the success callback really delivered an empty list: had it left
    // the vector alone, "stale" would still be there.
    std::vector<std::string> restored{"stale"};
    m_alerts.answerNext(button);
    m_simulator->restore(
        [&](PaymentProvider*, std::vector<std::string> const& ids) {
          ++done;
          restored = ids;
        },
        [&](PaymentProvider*) { ++failed; });
    // The callbacks write to this iteration's locals by reference, so one of them must have run
    // before the iteration ends. Counters are used instead of flags, so that a double call or a
    // call of both callbacks shows up below.
    ASSERT_TRUE(pumpUntil([&] { return done + failed > 0; }));
    EXPECT_EQ(std::string(button) == "Ok" ? 1 : 0, done);
    EXPECT_EQ(std::string(button) == "Ok" ? 0 : 1, failed);
    if (done) {
      EXPECT_TRUE(restored.empty());
    }
    EXPECT_EQ("Restore non-consumable items", m_alerts.questions().back().message);
  }
}

TEST_F(SimulatorTest, QuestionLeftOpenWhenTheSimulatorGoes) {
  m_alerts.holdAnswers(true);
  m_simulator->startPurchase(*transactionFor("gems"));
  ASSERT_TRUE(pumpUntil([this] { return m_alerts.questions().size() == 1; }));
  // Gives up the fixture's reference while the question is still on screen. The answer that
  // follows must not reach the listener, which itself is still alive and would record it.
  m_simulator = nullptr;
  m_alerts.answer(0, "Ok");
  // The expected outcome is that nothing happens, so there is no condition to wait for. Twenty
  // passes, each yielding to other threads, give a stray report time to arrive.
  for (int i = 0; i < 20; ++i) {
    vnt::Application::update();
    std::this_thread::yield();
  }
  EXPECT_TRUE(m_listener.reports.empty());
}

// Removing the presenter takes m_alerts out of play, so no answer is scripted here and the
// cancellation has to come from the platform.
TEST_F(SimulatorTest, WithoutAPresenterNothingIsBought) {
  pf::AlertBox::setPresenter(nullptr);  // the platform's own: Cancel
  m_simulator->startPurchase(*transactionFor("gems"));
  ASSERT_TRUE(pumpUntil([this] { return !m_listener.reports.empty(); }));
  EXPECT_EQ("PURCHASE_CANCELED", m_listener.reports[0].status);
}

class CloudCatalogTest : public ::testing::Test {
 protected:
  // The identity is created from the cloud, so the cloud must be declared first: it is then built
  // before the identity and destroyed after it.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity = testsupport::signedInIdentity(m_cloud);
};

TEST_F(CloudCatalogTest, FailedCatalogGivesStatusThreeInALaterPass) {
  vnt::Catalog catalog(m_identity.get(), "com.game");  // no "Simulator" list: 404
  lang::Ptr<SimulatorPaymentProvider> simulator(new SimulatorPaymentProvider(catalog));
  testsupport::LogCapture log;
  int status = -1;
  simulator->initialize(m_identity->getIdentityBase(),
                        [&status](PaymentProvider*, vnt::payment::PaymentProviderStatus s) { status = s; });
  // The failure must not be reported from inside initialize, so status still has its starting
  // value when the call returns.
  EXPECT_EQ(-1, status);
  ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }));
  EXPECT_EQ(3, status);
  EXPECT_EQ(1u, log.startingWith("failed to load catalog: '").size());

  // Without a callback the outcome is only logged.
  testcloud::catalogService(m_cloud).setProducts("Simulator", CATALOG);
  // The same simulator is initialised again, now with a list to load. With no callback to set a
  // status, the log entry is the only sign that the initialisation has ended.
  simulator->initialize(m_identity->getIdentityBase(), nullptr);
  ASSERT_TRUE(pumpUntil([&log] { return !log.startingWith("callback not set").empty(); }));
  EXPECT_EQ(lang::log::PRIORITY_ERROR, log.startingWith("callback not set")[0].priority);
}

// A provider of a store that cannot restore.
class PlainProvider : public PaymentProvider {
 public:
  using PaymentProvider::PaymentProvider;
  std::string getName() const override { return "Plain"; }
  std::string startPurchase(PaymentTransaction const&) override { return ""; }
  void finishPurchase(PaymentTransaction const&) override {}
  bool isFeatureAvailable(Feature) override { return false; }

 protected:
  // Reports ready from within the call. The test below does not initialise the provider, so the
  // calls it makes have to work without that.
  void initializeProvider() override { initializationDone(vnt::payment::PROVIDER_READY); }
};

// PlainProvider overrides neither restore method, so both calls reach the base class, which puts
// the provider's own name into the message.
TEST(PaymentProvider, RestoreNotSupportedByDefault) {
  vnt::Catalog catalog("[]");
  lang::Ptr<PlainProvider> provider(new PlainProvider(catalog));
  // One call per round, because the first exception would skip a second call in the same try
  // block. The failure line is reached only when the call returned without throwing.
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) provider->getRestoreType();
      if (i == 1) provider->restore(nullptr, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (lang::Exception const& e) {
      EXPECT_STREQ("Restore not supported for 'Plain'", e.what());
    }
  }
  EXPECT_FALSE(provider->hasReliableTransactionId());
  EXPECT_TRUE(provider->isEnabled());
}

// The context is set through a static call and read back from the provider class without any
// provider existing. It is a single shared value, so the second call replaces the first.
TEST(PaymentProvider, KeepsTheLastPaymentContext) {
  vnt::Application::setPaymentContext("first");
  vnt::Application::setPaymentContext("second");
  EXPECT_EQ("second", PaymentProvider::getContext());
}

TEST(PaymentProviderFactory, FindsOrBuildsOneSimulatorPerCatalog) {
  using vnt::payment::PaymentProviderFactory;
  EXPECT_EQ((std::vector<std::string>{"Simulator"}), PaymentProviderFactory::getProviderNames());
  EXPECT_EQ("Simulator", PaymentProviderFactory::getDefaultProviderName());
  EXPECT_TRUE(PaymentProviderFactory::isPaymentSupported());

  // Both catalogs have the same content, so the different providers below show that the catalog
  // object decides, not what is in it.
  vnt::Catalog a("[]");
  vnt::Catalog b("[]");
  EXPECT_EQ(nullptr, PaymentProviderFactory::getProvider("Simulator", nullptr));  // never builds
  EXPECT_FALSE(PaymentProviderFactory::isPaymentEnabled("Simulator"));
  EXPECT_EQ(nullptr, PaymentProviderFactory::getProvider("AppStore", &a));

  // An empty name selects the default provider, and with a catalog given the factory builds one
  // when it has none. Later calls with the same catalog return that same object, as does a lookup
  // without a catalog.
  lang::Ptr<PaymentProvider> const first(PaymentProviderFactory::getProvider("", &a));
  ASSERT_NE(nullptr, first.ptr());
  EXPECT_EQ("Simulator", first->getName());
  EXPECT_EQ(first.ptr(), PaymentProviderFactory::getProvider("Simulator", &a));
  EXPECT_EQ(first.ptr(), PaymentProviderFactory::getProvider("Simulator", nullptr));
  lang::Ptr<PaymentProvider> const second(PaymentProviderFactory::getProvider("Simulator", &b));
  EXPECT_NE(first.ptr(), second.ptr());
  EXPECT_TRUE(PaymentProviderFactory::isPaymentEnabled("Simulator"));
  EXPECT_FALSE(PaymentProviderFactory::isPaymentEnabled("AppStore"));

  PaymentProviderFactory::removeProvider(first.ptr());
  // The provider is still held by first, so the pointer remains valid for this second call. The
  // lookup that follows finds second, which shows that removing an unknown provider does not take
  // out another one.
  PaymentProviderFactory::removeProvider(first.ptr());  // unknown now: no change
  EXPECT_EQ(second.ptr(), PaymentProviderFactory::getProvider("Simulator", nullptr));
}

}  // namespace
