// Consumes whose answer never reached the game: the game (a child process) is
// killed after the wallet service carried the consume out, and the next start
// tells the game once, under the account that asked only. Also two games on one
// data folder: a start leaves alone the consume another live process runs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PaymentFixtures.h"
#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/cloud/CatalogService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/WalletService.h"
#include "vnt/Application.h"
#include "vnt/Identity.h"
#include "vnt/Payment.h"
#include "vnt/UserProfile.h"
#include "vnt/Wallet.h"
#include "vnt/storage/SecureStorage.h"
#include "wallet/WalletRecovery.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::Payment;

char const* const CONSUME_PATH = "/wallet/3.0/consume";
char const* const STATE_PATH = "/wallet/3.0/state";
std::string const VOUCHER = R"({"id":"v1","productId":"gems","consumable":true})";

// The child's folder and the file it tells the parent through.
std::string folder() { return testsupport::childVariable("VNT_TEST_FOLDER"); }
void tell(std::string const& name, std::vector<std::string> const& lines = {}) {
  std::string const path = folder() + "/" + name;
  {
    std::ofstream out(path + ".tmp");
    for (std::string const& line : lines) out << line << "\n";
  }
  std::filesystem::rename(path + ".tmp", path);
}

// One start of the game in a child process: signs in with the refresh token it
// is given and initialises the payment service, which tells it of consumes
// carried out ("consumed:<voucher>:<product>"). VNT_TEST_ORDER then says what
// it does:
//   "start":   writes what it heard to "heard-<run>", the vouchers it is
//              shown to "vouchers-<run>", and ends;
//   "consume": on the parent's word ("go-<run>" once it read "ready-<run>"),
//              consumes voucher v1, writes "sent-<run>" and waits to be killed
//              (what it hears meanwhile goes to "heard-<run>");
//   "quit":    the same, but and once the consume waits for its send again,
//              lets the service go and ends.
TEST(ConsumeProcessesChild, DISABLED_Game) {
  std::string const run = testsupport::childVariable("VNT_TEST_RUN");
  std::string const order = testsupport::childVariable("VNT_TEST_ORDER");
  ASSERT_FALSE(folder().empty() || run.empty() || order.empty());
  io::detail::setAppdataPath(folder());
  testsupport::LogCapture log;
  vnt::Identity identity(testsupport::childIdentityParams());
  ASSERT_NO_FATAL_FAILURE(testsupport::loginAuto(identity));
  ASSERT_EQ(testsupport::childVariable("VNT_TEST_ACCOUNT"), identity.getUserProfile().getAccountId());
  // The login rotated the refresh token: the parent's next start of this account takes it.
  tell("token-" + run, {testsupport::storedRefreshToken()});

  std::vector<std::string> heard;
  std::unique_ptr<Payment> payment(new Payment(&identity, "com.game", "Simulator", true));
  payment->setVoucherConsumedCallback([&heard, run](std::string const& voucherId, std::string const& productId) {
    heard.push_back("consumed:" + voucherId + ":" + productId);
    tell("heard-" + run, heard);
  });
  bool initialized = false;
  ASSERT_EQ(0, payment->initialize([&initialized](std::string const&) { initialized = true; },
                                   [](int status, std::string const& message) {
                                     FAIL() << "initialisation failed: " << status << " " << message;
                                   },
                                   [](Payment::Info const&) {}));
  ASSERT_TRUE(testsupport::pumpUntil([&initialized] { return initialized; }));
  for (int i = 0; i < 10; ++i) vnt::Application::update();
  tell("heard-" + run, heard);
  std::vector<std::string> shown;
  for (vnt::Wallet::Voucher const& voucher : payment->getVouchers()) shown.push_back(voucher.getId());
  tell("vouchers-" + run, shown);
  if (order == "start") return;

  // The parent arranges how the consume's answer is lost.
  tell("ready-" + run);
  ASSERT_TRUE(testsupport::waitForFile(folder() + "/go-" + run));
  std::vector<vnt::Wallet::Voucher> const vouchers = payment->getVouchers();
  ASSERT_EQ(1u, vouchers.size());
  auto const onSuccess = [&heard, run](std::string const& id) {
    heard.push_back("ok:" + id);
    tell("heard-" + run, heard);
  };
  auto const onError = [&heard, run](int status, std::string const& id) {
    heard.push_back(std::to_string(status) + ":" + id);
    tell("heard-" + run, heard);
  };
  ASSERT_EQ(0, payment->consumeVoucher(vouchers[0], onSuccess, onError));
  tell("sent-" + run);
  if (order == "quit") {
    ASSERT_TRUE(testsupport::pumpUntil([&log] { return !log.startingWith("Consume voucher v1 failed").empty(); }));
    payment.reset();
    EXPECT_TRUE(heard.empty());
    return;
  }
  // Killed by the parent; the bound is far beyond it.
  testsupport::pumpUntil([] { return false; }, std::chrono::seconds(120));
  FAIL() << "not killed";
}

class ConsumeProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files of an earlier test's children.
    for (auto const& entry : std::filesystem::directory_iterator(io::detail::appdataPath())) {
      std::string const name = entry.path().filename().string();
      for (char const* prefix : {"heard-", "sent-", "token-", "ready-", "go-", "vouchers-"})
        if (name.rfind(prefix, 0) == 0) std::filesystem::remove(entry.path());
    }
    testcloud::catalogService(m_cloud).setProducts("Simulator", paymenttest::STORE_PRODUCTS);
    testcloud::catalogService(m_cloud).setProducts("Reward", "[]");
    for (char const* name : {"a", "b"}) {
      std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(m_cloud);
      m_accounts[name] = identity->getUserProfile().getAccountId();
      m_tokens[name] = testsupport::storedRefreshToken();
    }
    for (std::string const& id : vnt::walletrecovery::pendingIds()) vnt::walletrecovery::remove(id);
    testcloud::walletService(m_cloud).setVouchers(m_accounts["a"], "[" + VOUCHER + "]");
    testcloud::walletService(m_cloud).setVouchers(m_accounts["b"], "[]");
  }

  // A start of the game as `name`'s account: the child runs until it ends (or,
  // for "consume", until it has sent). A login rotates the account's refresh
  // token, kept for the next start.
  std::unique_ptr<testsupport::ChildProcess> start(std::string const& name, std::string const& order,
                                                   std::function<void()> const& arrange = [] {}) {
    std::string const run = std::to_string(++m_runs);
    // The session the last start kept is another account's, maybe: the child
    // signs in with its refresh token.
    vnt::storage::SecureStorage store;
    for (char const* key : {"CloudUserProfile_default", "session_configuration"}) store.set(key, "");
    std::vector<std::string> variables = testsupport::childIdentityVariables(m_cloud, m_tokens[name]);
    variables.insert(variables.end(), {"VNT_TEST_FOLDER=" + io::detail::appdataPath(), "VNT_TEST_RUN=" + run,
                                       "VNT_TEST_ORDER=" + order, "VNT_TEST_ACCOUNT=" + m_accounts[name]});
    std::unique_ptr<testsupport::ChildProcess> child(
        new testsupport::ChildProcess("ConsumeProcessesChild.DISABLED_Game", variables));
    if (order != "start") {
      EXPECT_TRUE(testsupport::waitForFile(path("ready-" + run)));
      arrange();
      std::ofstream(path("go-" + run));
    }
    if (order == "consume") {
      EXPECT_TRUE(testsupport::waitForFile(path("sent-" + run)));
    } else {
      EXPECT_TRUE(child->succeeded());
    }
    std::ifstream token(path("token-" + run));
    std::getline(token, m_tokens[name]);
    return child;
  }

  // What the last child heard, and the vouchers it was shown.
  std::vector<std::string> heard() const { return lines("heard-"); }
  std::vector<std::string> shown() const { return lines("vouchers-"); }
  std::vector<std::string> lines(char const* file) const {
    std::vector<std::string> lines;
    std::ifstream in(path(file + std::to_string(m_runs)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string path(std::string const& name) const { return io::detail::appdataPath() + "/" + name; }

  bool walletHolds(std::string const& name) {
    return testcloud::walletService(m_cloud).wallet(m_accounts[name]).find("\"v1\"") != std::string::npos;
  }

  // Bounded wait for the wallet service to have taken v1 from account a.
  bool consumedOnServer() {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (walletHolds("a")) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The server's own thread: nothing to wait on but its state.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  testcloud::TestCloud m_cloud;
  std::map<std::string, std::string> m_accounts;
  std::map<std::string, std::string> m_tokens;
  int m_runs = 0;
};

// The ways the answer of a consume the service carried out is lost on its way.
struct LostAnswer {
  char const* name;
  std::function<void(testcloud::TestCloud&)> arrange;
};

std::vector<LostAnswer> lostAnswers() {
  using testcloud::Fault;
  return {
      {"stalled", [](testcloud::TestCloud& c) { c.inject(Fault("POST", CONSUME_PATH).damage(Fault::STALL)); }},
      {"connection dropped",
       [](testcloud::TestCloud& c) { c.inject(Fault("POST", CONSUME_PATH).damage(Fault::DROP)); }},
      {"delayed 30 s",
       [](testcloud::TestCloud& c) {
         c.inject(testcloud::Fault("POST", CONSUME_PATH).delay(std::chrono::seconds(30)));
       }},
      // A 2xx that does not read is a success once the wallet is read again:
      // that read is held, so the game stops before it hears.
      {"cut body",
       [](testcloud::TestCloud& c) {
         c.inject(Fault("POST", CONSUME_PATH).damage(Fault::CUT_BODY));
         c.inject(testcloud::Fault("GET", STATE_PATH).delay(std::chrono::seconds(60)));
       }},
      {"2xx with garbage",
       [](testcloud::TestCloud& c) {
         c.inject(Fault("POST", CONSUME_PATH).damage(Fault::GARBAGE));
         c.inject(testcloud::Fault("GET", STATE_PATH).delay(std::chrono::seconds(60)));
       }},
  };
}

TEST_F(ConsumeProcesses, ACarriedOutConsumeWhoseAnswerWasLostIsToldOnceAtTheNextStart) {
  for (LostAnswer const& lost : lostAnswers()) {
    SCOPED_TRACE(lost.name);
    testcloud::walletService(m_cloud).setVouchers(m_accounts["a"], "[" + VOUCHER + "]");
    {
      std::unique_ptr<testsupport::ChildProcess> game = start("a", "consume", [&] { lost.arrange(m_cloud); });
      ASSERT_TRUE(consumedOnServer());
    }  // killed
    m_cloud.clearFaults();
    EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::walletrecovery::pendingIds());
    // Told at the next start, never again.
    for (int restart = 0; restart < 3; ++restart) {
      SCOPED_TRACE(restart);
      start("a", "start");
      EXPECT_EQ(restart == 0 ? std::vector<std::string>{"consumed:v1:gems"} : std::vector<std::string>{}, heard());
      EXPECT_TRUE(shown().empty());
    }
    EXPECT_TRUE(vnt::walletrecovery::pendingIds().empty());
    EXPECT_EQ(1u, m_cloud.requestsTo("POST", CONSUME_PATH).size());
    m_cloud.clearRequests();
  }
}

TEST_F(ConsumeProcesses, AGameThatQuitsWhileTheConsumeWaitsToBeSentAgainHearsAtTheNextStart) {
  start("a", "quit", [this] { m_cloud.inject(testcloud::Fault("POST", CONSUME_PATH).damage(testcloud::Fault::DROP)); });
  EXPECT_TRUE(heard().empty());
  EXPECT_FALSE(walletHolds("a"));
  start("a", "start");
  EXPECT_EQ(std::vector<std::string>{"consumed:v1:gems"}, heard());
  EXPECT_TRUE(vnt::walletrecovery::pendingIds().empty());
}

TEST_F(ConsumeProcesses, ALostAnswerIsToldOnlyWhenTheAccountThatAskedIsBack) {
  {
    std::unique_ptr<testsupport::ChildProcess> game = start("a", "consume", [this] {
      m_cloud.inject(testcloud::Fault("POST", CONSUME_PATH).damage(testcloud::Fault::STALL));
    });
    ASSERT_TRUE(consumedOnServer());
  }
  m_cloud.clearFaults();
  // Another account's starts: nothing told, the id kept for its own account.
  for (int i = 0; i < 2; ++i) {
    start("b", "start");
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::walletrecovery::pendingIds());
  }
  start("a", "start");
  EXPECT_EQ(std::vector<std::string>{"consumed:v1:gems"}, heard());
  start("b", "start");
  EXPECT_TRUE(heard().empty());
  start("a", "start");
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(vnt::walletrecovery::pendingIds().empty());
}

TEST_F(ConsumeProcesses, AStartLeavesAloneTheConsumeAnotherLiveProcessRuns) {
  // The first game's consume is carried out, its answer held: the second game
  // starts meanwhile, on the same folder and account.
  std::unique_ptr<testsupport::ChildProcess> first = start("a", "consume", [this] {
    m_cloud.inject(testcloud::Fault("POST", CONSUME_PATH).delay(std::chrono::seconds(15)));
  });
  ASSERT_TRUE(consumedOnServer());
  std::string const firstRun = std::to_string(m_runs);
  start("a", "start");
  EXPECT_TRUE(heard().empty());
  // The second start ended well before the held answer, which the first hears.
  std::ifstream firstHeard(path("heard-" + firstRun));
  std::string line;
  std::getline(firstHeard, line);
  ASSERT_TRUE(line.empty()) << "the held answer came before the second start ended";
  EXPECT_EQ(std::vector<std::string>{"v1"}, vnt::walletrecovery::pendingIds());
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> firstLines;
  while (firstLines.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path("heard-" + firstRun));
    for (std::string l; std::getline(in, l);) firstLines.push_back(l);
    // Another process: nothing to wait on but its file.
    if (firstLines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(std::vector<std::string>{"ok:v1"}, firstLines);
  // The record goes once the game's callback has returned: after the line.
  bool settled = vnt::walletrecovery::pendingIds().empty();
  while (!settled && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    settled = vnt::walletrecovery::pendingIds().empty();
  }
  EXPECT_TRUE(settled);
  start("a", "start");
  EXPECT_TRUE(heard().empty());
}

}  // namespace
