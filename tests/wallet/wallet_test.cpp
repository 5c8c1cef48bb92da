// vnt::Wallet against the wallet service of the test cloud, signed in through the
// session service, with the update clock the tests drive.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/WalletService.h"
#include "util/JSON.h"
#include "identity/IdentityImpl.h"
#include "util/RegistryAccessor.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/UserProfile.h"
#include "vnt/Wallet.h"
#include "wallet/WalletImpl.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using vnt::Wallet;

// The host's thread is this test thread (callbacks run inside its update calls).
bool onHostThread() {
  static std::thread::id const host = std::this_thread::get_id();
  return std::this_thread::get_id() == host;
}

std::vector<std::string> ids(std::vector<Wallet::Voucher> const& vouchers) {
  std::vector<std::string> out;
  for (Wallet::Voucher const& v : vouchers) out.push_back(v.getId());
  return out;
}

std::string balances(std::vector<Wallet::Balance> const& list) {
  std::string out;
  for (Wallet::Balance const& b : list) out += b.getCurrency() + ":" + std::to_string(static_cast<int>(b.getAmount())) + " ";
  return out;
}

// What the failure callback of one call received.
struct Failures {
  int calls = 0;
  int status = 0;
  std::string message;
  bool offHostThread = false;
  Wallet::Failure callback() {
    return [this](int s, std::string const& m) {
      if (!onHostThread()) offHostThread = true;
      ++calls;
      status = s;
      message = m;
    };
  }
};

class WalletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    onHostThread();
    {
      util::RegistryAccessor accessor;
      accessor.registry().remove("com.velko.wallet");
    }
    m_player = signIn();
  }

  // A wallet goes with its last worker, which may still be finishing after its
  // answer was heard: let it, so that the test ends with nothing left over.
  void TearDown() override { EXPECT_TRUE(pumpUntil([] { return Wallet::Impl::instances() == 0; })); }

  // A signed-in identity of a new account.
  std::unique_ptr<vnt::Identity> signIn() { return testsupport::signedInIdentity(m_cloud); }

  static std::string accountOf(vnt::Identity& identity) { return identity.getUserProfile().getAccountId(); }

  testcloud::WalletServiceState& service() { return testcloud::walletService(m_cloud); }

  size_t consumeRequests() const { return m_cloud.requestsTo("POST", "/wallet/3.0/consume").size(); }

  // Update time in frames of 0.2 s (the longest frame update takes).
  void passSeconds(int seconds) {
    for (int i = 0; i < seconds * 5; ++i) m_clock.frame(200);
  }

  testcloud::TestCloud m_cloud;
  testsupport::FakeClock m_clock;
  std::unique_ptr<vnt::Identity> m_player;
};

TEST_F(WalletTest, FetchConsumeAndMoveReplaceTheStateOnTheHostThread) {
  std::string const player = accountOf(*m_player);
  service().setVouchers(player,
                        "[{\"id\":\"v1\",\"productId\":\"p1\",\"consumable\":true,\"sourceType\":\"purchase\"},"
                        "{\"id\":\"v2\",\"productId\":\"p2\",\"consumable\":false}]");
  service().setBalance(player, "gold", 10);
  service().setLimit(player, 120);
  Wallet wallet(*m_player, "simulator");
  EXPECT_EQ(300.0f, wallet.getPurchaseLimit());
  EXPECT_TRUE(m_cloud.requestsTo("GET", "/wallet/3.0/state").empty());

  Failures failures;
  int fetched = 0;
  bool offHostThread = false;
  wallet.fetch(
      [&](std::vector<Wallet::Balance> const& b, std::vector<Wallet::Voucher> const& v) {
        if (!onHostThread()) offHostThread = true;
        ++fetched;
        EXPECT_EQ("gold:10 ", balances(b));
        EXPECT_EQ((std::vector<std::string>{"v1", "v2"}), ids(v));
      },
      failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return fetched == 1; }));
  EXPECT_EQ((std::vector<std::string>{"v1", "v2"}), ids(wallet.getVouchers()));
  EXPECT_EQ(Wallet::Voucher::PURCHASE, wallet.getVouchers()[0].getSourceType());
  EXPECT_EQ("gold:10 ", balances(wallet.getBalances()));
  EXPECT_EQ(120.0f, wallet.getPurchaseLimit());
  std::vector<testsupport::Request> const states = m_cloud.requestsTo("GET", "/wallet/3.0/state");
  ASSERT_EQ(1u, states.size());
  EXPECT_EQ("provider=simulator", states[0].query);
  EXPECT_EQ(m_player->getAccessToken(), states[0].header("X-Access-Token"));

  std::string consumed;
  std::vector<std::string> remaining;
  wallet.consumeVoucher(
      "v1",
      [&](std::string const& id, std::vector<Wallet::Voucher> const& v) {
        if (!onHostThread()) offHostThread = true;
        consumed = id;
        remaining = ids(v);
      },
      failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return !consumed.empty(); }));
  EXPECT_EQ("v1", consumed);
  EXPECT_EQ((std::vector<std::string>{"v2"}), remaining);
  EXPECT_EQ("{\"id\":\"v1\",\"provider\":\"simulator\"}", m_cloud.requestsTo("POST", "/wallet/3.0/consume")[0].body);

  std::unique_ptr<vnt::Identity> source = signIn();
  service().setVouchers(accountOf(*source), "[{\"id\":\"s1\",\"productId\":\"p3\",\"consumable\":true}]");
  service().setBalance(accountOf(*source), "gold", 5);
  vnt::Identity* movedFrom = nullptr;
  std::string provider;
  wallet.move(
      *source,
      [&](vnt::Identity* from, std::string const& p) {
        if (!onHostThread()) offHostThread = true;
        movedFrom = from;
        provider = p;
      },
      failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return movedFrom != nullptr; }));
  EXPECT_EQ(source.get(), movedFrom);
  EXPECT_EQ("simulator", provider);
  EXPECT_EQ((std::vector<std::string>{"v2", "s1"}), ids(wallet.getVouchers()));
  EXPECT_EQ("gold:15 ", balances(wallet.getBalances()));
  std::vector<testsupport::Request> const moves = m_cloud.requestsTo("POST", "/wallet/3.0/move");
  ASSERT_EQ(1u, moves.size());
  EXPECT_EQ("{\"provider\":\"simulator\",\"sourceAccountToken\":\"" + source->getAccessToken() + "\"}", moves[0].body);
  EXPECT_EQ(m_player->getAccessToken(), moves[0].header("X-Access-Token"));

  // The blocking forms, on this thread.
  wallet.setPaymentProvider("other");
  wallet.consumeVoucher("s1");
  EXPECT_EQ((std::vector<std::string>{"v2"}), ids(wallet.getVouchers()));
  EXPECT_EQ("{\"id\":\"s1\",\"provider\":\"other\"}", m_cloud.requestsTo("POST", "/wallet/3.0/consume")[1].body);
  m_cloud.inject(testcloud::Fault("GET", "/wallet/3.0/state").fail(500));
  try {
    wallet.fetch();
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
  EXPECT_EQ(0, failures.calls);
  EXPECT_FALSE(offHostThread);
}

TEST_F(WalletTest, PendingVouchersStayOutOfTheList) {
  service().setVouchers(accountOf(*m_player),
                        "[{\"id\":\"v1\",\"productId\":\"p\",\"consumable\":true},"
                        "{\"id\":\"v2\",\"productId\":\"p\",\"consumable\":true}]");
  Wallet wallet(*m_player, "simulator");
  wallet.saveUnconsumedVoucher("v1");
  Wallet other(*m_player, "another provider");  // one record per installation
  EXPECT_EQ((std::vector<std::string>{"v1"}), other.getUnconsumedVouchers());
  wallet.fetch();
  EXPECT_EQ((std::vector<std::string>{"v2"}), ids(wallet.getVouchers()));
  other.removeUnconsumedVoucher("v1");
  wallet.fetch();
  EXPECT_EQ((std::vector<std::string>{"v1", "v2"}), ids(wallet.getVouchers()));
  // Removed through the wallet that shows it: back at once, from the last answer.
  wallet.saveUnconsumedVoucher("v2");
  wallet.fetch();
  EXPECT_EQ((std::vector<std::string>{"v1"}), ids(wallet.getVouchers()));
  wallet.removeUnconsumedVoucher("v2");
  EXPECT_EQ((std::vector<std::string>{"v1", "v2"}), ids(wallet.getVouchers()));
}

TEST_F(WalletTest, ConsumeRefusedByTheServerReportsTheVoucherIdOnce) {
  Wallet wallet(*m_player, "simulator");
  for (int status : {404, 406, 200}) {
    SCOPED_TRACE(status);
    // 404 is the service's own answer for an unknown voucher.
    if (status == 406) m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(406).beforeRoute());
    size_t const before = consumeRequests();
    Failures failures;
    int successes = 0;
    if (status == 200) {
      // A 2xx whose body is no wallet: the server consumed it; the wallet is read again.
      service().setVouchers(accountOf(*m_player), "[{\"id\":\"y\",\"productId\":\"p\",\"consumable\":true}]");
      m_cloud.inject(
          testcloud::Fault("POST", "/wallet/3.0/consume").answer(200, "{\"vouchers\":[{\"id\":1},{\"id\":\"x\"}]}"));
      std::vector<std::string> listed;
      wallet.consumeVoucher("x",
                            [&](std::string const& id, std::vector<Wallet::Voucher> const& vouchers) {
                              ++successes;
                              listed = ids(vouchers);
                              EXPECT_EQ("x", id);
                            },
                            failures.callback());
      ASSERT_TRUE(pumpUntil([&] { return successes == 1; }));
      passSeconds(61);
      EXPECT_EQ(1, successes);
      EXPECT_EQ(0, failures.calls);
      EXPECT_EQ(before + 1, consumeRequests());
      EXPECT_EQ(std::vector<std::string>{"y"}, listed);
      // The blocking form alike: no failure, the wallet read again.
      service().setVouchers(accountOf(*m_player), "[{\"id\":\"z\",\"productId\":\"p\",\"consumable\":true}]");
      m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").answer(200, "not json"));
      EXPECT_NO_THROW(wallet.consumeVoucher("x"));
      EXPECT_EQ(std::vector<std::string>{"z"}, ids(wallet.getVouchers()));
      continue;
    }
    wallet.consumeVoucher("missing", [&](std::string const&, std::vector<Wallet::Voucher> const&) { ++successes; },
                          failures.callback());
    ASSERT_TRUE(pumpUntil([&] { return failures.calls == 1; }));
    EXPECT_EQ(status, failures.status);
    EXPECT_EQ("missing", failures.message);
    EXPECT_FALSE(failures.offHostThread);
    passSeconds(61);
    EXPECT_EQ(1, failures.calls);
    EXPECT_EQ(0, successes);
    EXPECT_EQ(before + 1, consumeRequests());
  }
}

TEST_F(WalletTest, ConsumeWithoutAnswerIsSentEvery30SecondsUntilTheWalletGoes) {
  service().setVouchers(accountOf(*m_player), "[{\"id\":\"v1\",\"productId\":\"p\",\"consumable\":true}]");
  m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(500).beforeRoute().always());
  testsupport::LogCapture log;
  std::unique_ptr<Wallet> wallet(new Wallet(*m_player, "simulator"));
  Failures failures;
  int successes = 0;
  wallet->consumeVoucher("v1", [&](std::string const&, std::vector<Wallet::Voucher> const&) { ++successes; },
                         failures.callback());
  auto const resent = [&log] { return log.startingWith("Consume voucher v1 sent again").size(); };
  for (size_t sent = 1; sent <= 3; ++sent) {
    // The retry is armed once the failure is logged; it fires on this thread.
    ASSERT_TRUE(pumpUntil([&] { return log.startingWith("Consume voucher v1 failed").size() == sent; }));
    EXPECT_EQ(sent, consumeRequests());
    passSeconds(29);
    EXPECT_EQ(sent - 1, resent());
    // Frames stop at the send again: its worker may fail and arm the next one at
    // once, and update time passed after that would count towards the next 30 s.
    for (int frame = 0; frame < 10 && resent() < sent; ++frame) m_clock.frame(200);
    EXPECT_EQ(sent, resent());
    ASSERT_TRUE(pumpUntil([&] { return consumeRequests() == sent + 1; }));
  }
  ASSERT_TRUE(pumpUntil([&] { return log.startingWith("Consume voucher v1 failed").size() == 4; }));
  wallet.reset();
  m_cloud.clearFaults();
  passSeconds(61);
  EXPECT_EQ(3u, resent());
  EXPECT_EQ(4u, consumeRequests());
  EXPECT_EQ(0, failures.calls);
  EXPECT_EQ(0, successes);
}

// A consume sent again after the game switched accounts goes out only once its
// account is back: under another account's token the server would refuse an id
// it does not know, and that account's wallet, without the voucher, would read
// as the voucher consumed.
TEST_F(WalletTest, ConsumeSentAgainWaitsForItsAccount) {
  std::string const player = accountOf(*m_player);
  std::string const playerToken = testsupport::storedRefreshToken();
  service().setVouchers(player, "[{\"id\":\"v1\",\"productId\":\"p\",\"consumable\":true}]");
  m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/consume").fail(500).beforeRoute());
  testsupport::LogCapture log;
  Wallet wallet(*m_player, "simulator");
  Failures failures;
  std::vector<std::string> consumed;
  wallet.consumeVoucher(
      "v1", [&](std::string const& id, std::vector<Wallet::Voucher> const&) { consumed.push_back(id); },
      failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return log.startingWith("Consume voucher v1 failed").size() == 1; }));

  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  ASSERT_NE(player, accountOf(*m_player));
  passSeconds(31);
  auto const failedTwice = [&log] { return log.startingWith("Consume voucher v1 failed").size() == 2; };
  ASSERT_TRUE(pumpUntil([&] { return failedTwice() || !consumed.empty(); }));
  EXPECT_TRUE(consumed.empty());
  EXPECT_EQ(0, failures.calls);
  EXPECT_EQ(1u, consumeRequests());
  EXPECT_NE(std::string::npos, service().wallet(player).find("\"v1\""));

  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, playerToken));
  ASSERT_EQ(player, accountOf(*m_player));
  passSeconds(31);
  ASSERT_TRUE(pumpUntil([&] { return consumed.size() == 1; }));
  EXPECT_EQ("v1", consumed[0]);
  EXPECT_EQ(0, failures.calls);
  EXPECT_EQ(std::string::npos, service().wallet(player).find("\"v1\""));
}

TEST_F(WalletTest, FailedMoveReportsItsOwnMessageAndNoTokenIsLogged) {
  testsupport::LogCapture log;
  std::unique_ptr<vnt::Identity> source = signIn();
  Wallet wallet(*m_player, "simulator");
  m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/move").fail(403, "Source wallet locked").beforeRoute());
  Failures failures;
  wallet.move(*source, [](vnt::Identity*, std::string const&) { ADD_FAILURE() << "moved"; }, failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return failures.calls == 1; }));
  EXPECT_EQ(403, failures.status);
  EXPECT_NE(std::string::npos, failures.message.find("Source wallet locked"));
  std::string const sourceToken = source->getAccessToken();
  ASSERT_FALSE(sourceToken.empty());
  EXPECT_EQ(std::string::npos, failures.message.find(sourceToken));

  int moved = 0;
  wallet.move(*source, [&](vnt::Identity*, std::string const&) { ++moved; }, failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return moved == 1; }));
  EXPECT_EQ(2u, m_cloud.requestsTo("POST", "/wallet/3.0/move").size());
  EXPECT_EQ(std::string::npos, log.allText().find(sourceToken));
}

// The game switches accounts while a move reads the source account's token: the
// source's vouchers go to no account but the one the move was asked for.
TEST_F(WalletTest, MoveGoesOnlyIntoTheAccountItWasAskedFor) {
  std::string const player = accountOf(*m_player);
  std::unique_ptr<vnt::Identity> source = signIn();
  std::string const from = accountOf(*source);
  service().setVouchers(from, "[{\"id\":\"s1\",\"productId\":\"p\",\"consumable\":true}]");
  Wallet wallet(*m_player, "simulator");
  size_t const signIns = testsupport::signInCount(m_cloud);
  testsupport::holdNextSignIn(m_cloud, *source, std::chrono::milliseconds(2000));
  Failures failures;
  int moved = 0;
  wallet.move(*source, [&](vnt::Identity*, std::string const&) { ++moved; }, failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return testsupport::signInCount(m_cloud) > signIns; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = accountOf(*m_player);
  ASSERT_NE(player, other);
  ASSERT_EQ(0, moved + failures.calls) << "the switch took longer than the held sign-in";

  ASSERT_TRUE(pumpUntil([&] { return moved + failures.calls > 0; }));
  EXPECT_EQ(0, moved);
  EXPECT_EQ(-1, failures.status);
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/wallet/3.0/move").empty());
  EXPECT_NE(std::string::npos, service().wallet(from).find("\"s1\""));
  EXPECT_EQ(std::string::npos, service().wallet(other).find("\"s1\""));
}

// The game switches accounts while a fetch's first exchange is out: its repeat
// after a 401 would read the other account's wallet into the answer of the call.
// It fails instead, as a failed exchange, and nothing more is sent.
TEST_F(WalletTest, FetchReadsOnlyTheAccountOfItsCall) {
  std::string const player = accountOf(*m_player);
  service().setVouchers(player, "[{\"id\":\"a1\",\"productId\":\"p\",\"consumable\":true}]");
  Wallet wallet(*m_player, "simulator");
  m_cloud.inject(testcloud::Fault("GET", "/wallet/3.0/state").fail(401).delay(std::chrono::milliseconds(2000)));
  Failures failures;
  int fetched = 0;
  wallet.fetch([&](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ++fetched; },
               failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", "/wallet/3.0/state").size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  ASSERT_NE(player, accountOf(*m_player));
  ASSERT_EQ(0, fetched + failures.calls) << "the switch took longer than the held exchange";

  ASSERT_TRUE(pumpUntil([&] { return fetched + failures.calls > 0; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, fetched);
  EXPECT_EQ(1, failures.calls);
  EXPECT_EQ(-1, failures.status);
  EXPECT_EQ(1u, m_cloud.requestsTo("GET", "/wallet/3.0/state").size());
}

// A game that lets the wallet go inside a success callback still reads what the
// callback was handed: the arguments are not the wallet's own lists.
TEST_F(WalletTest, SuccessArgumentsOutliveTheWalletLetGoInTheCallback) {
  std::string const player = accountOf(*m_player);
  service().setVouchers(player, "[{\"id\":\"v1\",\"productId\":\"p\",\"consumable\":true},"
                                "{\"id\":\"v2\",\"productId\":\"p\",\"consumable\":true}]");
  service().setBalance(player, "gold", 4);
  std::unique_ptr<vnt::Identity> source = signIn();
  using Call = std::function<void(std::unique_ptr<Wallet>&, std::string& read)>;
  struct Case {
    char const* name;
    Call call;
    std::string read;
  };
  std::vector<Case> const cases = {
      {"fetch",
       [](std::unique_ptr<Wallet>& wallet, std::string& read) {
         wallet->fetch(
             [&wallet, &read](std::vector<Wallet::Balance> const& b, std::vector<Wallet::Voucher> const& v) {
               wallet.reset();
               read = balances(b) + ids(v).at(0);
             },
             [](int, std::string const&) { ADD_FAILURE(); });
       },
       "gold:4 v1"},
      {"consume",
       [](std::unique_ptr<Wallet>& wallet, std::string& read) {
         wallet->consumeVoucher(
             "v1",
             [&wallet, &read](std::string const& id, std::vector<Wallet::Voucher> const& v) {
               wallet.reset();
               read = id + " " + ids(v).at(0);
             },
             [](int, std::string const&) { ADD_FAILURE(); });
       },
       "v1 v2"},
      {"move",
       [&source](std::unique_ptr<Wallet>& wallet, std::string& read) {
         wallet->move(
             *source,
             [&wallet, &read](vnt::Identity*, std::string const& provider) {
               wallet.reset();
               read = provider;
             },
             [](int, std::string const&) { ADD_FAILURE(); });
       },
       "simulator"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Wallet> wallet(new Wallet(*m_player, "simulator"));
    std::string read;
    c.call(wallet, read);
    ASSERT_TRUE(pumpUntil([&] { return !wallet; }));
    EXPECT_EQ(c.read, read);
  }
}

// A call held on the server while the next one goes out: the server sees them,
// and the wallet applies their answers, in the order the game made them.
TEST_F(WalletTest, OverlappingCallsReachTheServerAndApplyInCallOrder) {
  enum First { FETCH, MOVE };
  struct Row {
    char const* what;
    First first;
    bool heldBeforeTheRoute;  // else the answer, read before the consume, waits
    char const* consumedId;
    std::vector<std::string> left;
  } const rows[] = {
      {"move, then consume a moved voucher", MOVE, true, "s1", {"v1"}},
      {"fetch, then consume", FETCH, false, "v1", {}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<vnt::Identity> player = signIn();
    std::unique_ptr<vnt::Identity> source = signIn();
    service().setVouchers(accountOf(*player), "[{\"id\":\"v1\",\"productId\":\"p1\",\"consumable\":true}]");
    service().setVouchers(accountOf(*source), "[{\"id\":\"s1\",\"productId\":\"p3\",\"consumable\":true}]");
    char const* const path = row.first == MOVE ? "/wallet/3.0/move" : "/wallet/3.0/state";
    char const* const method = row.first == MOVE ? "POST" : "GET";
    if (row.heldBeforeTheRoute) {
      m_cloud.inject(testcloud::Fault(method, path).delay(std::chrono::milliseconds(400)).beforeRoute());
    } else {
      m_cloud.inject(testcloud::Fault(method, path).delay(std::chrono::milliseconds(400)));
    }
    Wallet wallet(*player, "simulator");
    Failures failures;
    int firstAnswers = 0;
    if (row.first == MOVE) {
      wallet.move(*source, [&](vnt::Identity*, std::string const&) { ++firstAnswers; }, failures.callback());
    } else {
      wallet.fetch([&](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ++firstAnswers; },
                   failures.callback());
    }
    std::string const consumedId = row.consumedId;
    std::vector<std::string> consumed;
    wallet.consumeVoucher(
        consumedId, [&](std::string const& id, std::vector<Wallet::Voucher> const&) { consumed.push_back(id); },
        failures.callback());
    ASSERT_TRUE(pumpUntil([&] { return firstAnswers + consumed.size() + failures.calls == 2; }));
    EXPECT_EQ(1, firstAnswers);
    EXPECT_EQ(std::vector<std::string>{consumedId}, consumed);
    EXPECT_EQ(0, failures.calls) << failures.status << " " << failures.message;
    EXPECT_EQ(row.left, ids(wallet.getVouchers()));
  }
}

TEST_F(WalletTest, UnreadableReplyFailsWithMinus4AndChangesNothing) {
  std::string const player = accountOf(*m_player);
  service().setVouchers(player, "[{\"id\":\"v1\",\"productId\":\"p\",\"consumable\":true}]");
  service().setBalance(player, "gold", 3);
  Wallet wallet(*m_player, "simulator");
  wallet.fetch();
  m_cloud.inject(
      testcloud::Fault("GET", "/wallet/3.0/state").answer(200, "{\"balances\":[],\"vouchers\":[{\"id\":\"v9\"}]}"));
  Failures failures;
  wallet.fetch([](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ADD_FAILURE(); },
               failures.callback());
  ASSERT_TRUE(pumpUntil([&] { return failures.calls == 1; }));
  EXPECT_EQ(-4, failures.status);
  EXPECT_EQ(0u, failures.message.rfind("Response JSON parsing failed: ", 0)) << failures.message;
  EXPECT_EQ((std::vector<std::string>{"v1"}), ids(wallet.getVouchers()));
  EXPECT_EQ("gold:3 ", balances(wallet.getBalances()));
}

// A worker left by an exception other than vnt::Exception (here thrown by a
// game's log listener as the reply comes in) still answers its call once, with
// -1, and the calls behind it go on.
TEST_F(WalletTest, ACallWhoseWorkerFailsUnexpectedlyAnswersOnceAndTheNextCallsGoOn) {
  std::string const player = accountOf(*m_player);
  std::unique_ptr<vnt::Identity> source = signIn();
  Wallet wallet(*m_player, "simulator");
  struct Row {
    char const* what;
    std::function<void(Failures&)> call;
    char const* message;
    char const* thrownFrom;  // the log record
  };
  Row const rows[] = {
      {"fetch",
       [&](Failures& f) {
         wallet.fetch([](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ADD_FAILURE(); },
                      f.callback());
       },
       "An unexpected error occurred", "Response: "},
      {"consume",
       [&](Failures& f) {
         service().setVouchers(player, "[{\"id\":\"v1\",\"productId\":\"p\",\"consumable\":true}]");
         wallet.consumeVoucher("v1", [](std::string const&, std::vector<Wallet::Voucher> const&) { ADD_FAILURE(); },
                               f.callback());
       },
       "v1", "Response: "},
      {"move",
       [&](Failures& f) {
         // A quiet exchange: thrown while its unreadable reply is reported.
         m_cloud.inject(testcloud::Fault("POST", "/wallet/3.0/move").answer(200, "not json"));
         wallet.move(*source, [](vnt::Identity*, std::string const&) { ADD_FAILURE(); }, f.callback());
       },
       "An unexpected error occurred", "Response JSON parsing failed"},
  };
  for (Row const& row : rows) {
    for (ThrowingLog::Kind const thrown : {ThrowingLog::LENGTH_ERROR, ThrowingLog::GAME_FAILURE}) {
      SCOPED_TRACE(std::string(row.what) + (thrown == ThrowingLog::LENGTH_ERROR ? " std" : " non-std"));
      Failures failures;
      {
        testsupport::ThrowingLog throwing(row.thrownFrom, thrown);
        row.call(failures);
        ASSERT_TRUE(pumpUntil([&] { return failures.calls == 1; }));
        EXPECT_TRUE(throwing.thrown());
      }
      EXPECT_EQ(-1, failures.status);
      EXPECT_EQ(row.message, failures.message);
      EXPECT_FALSE(failures.offHostThread);
      passSeconds(61);
      EXPECT_EQ(1, failures.calls);

      int fetched = 0;
      wallet.fetch([&](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ++fetched; },
                   failures.callback());
      ASSERT_TRUE(pumpUntil([&] { return fetched == 1; }));
      EXPECT_EQ(1, failures.calls);
    }
  }
}

// The calls queued behind one whose worker fails unexpectedly still go out in
// the same drain: none waits for a later call to start the queue again.
TEST_F(WalletTest, CallsQueuedBehindAnUnexpectedFailureStillAnswer) {
  Wallet wallet(*m_player, "simulator");
  for (ThrowingLog::Kind const thrown : {ThrowingLog::LENGTH_ERROR, ThrowingLog::GAME_FAILURE}) {
    SCOPED_TRACE(thrown == ThrowingLog::LENGTH_ERROR ? "std" : "non-std");
    Failures failures;
    int fetched = 0;
    testsupport::ThrowingLog throwing("Response: ", thrown);
    wallet.fetch([](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ADD_FAILURE(); },
                 failures.callback());
    // Queued behind the first: its drain is running from the first call on.
    wallet.fetch([&](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ++fetched; },
                 failures.callback());
    ASSERT_TRUE(pumpUntil([&] { return fetched == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(throwing.thrown());
    EXPECT_EQ(1, failures.calls);
  }
}

TEST_F(WalletTest, DestroyedWithAFetchInFlightReturnsAtOnceAndCallsNothing) {
  int const before = Wallet::Impl::instances();
  // Held long enough that a loaded machine cannot see the reply before the checks.
  auto const delay = std::chrono::seconds(3);
  m_cloud.inject(testcloud::Fault("GET", "/wallet/3.0/state").delay(delay));
  std::unique_ptr<Wallet> wallet(new Wallet(*m_player, "simulator"));
  int calls = 0;
  wallet->fetch([&](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) { ++calls; },
                [&](int, std::string const&) { ++calls; });
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", "/wallet/3.0/state").size() == 1; }));
  auto const start = std::chrono::steady_clock::now();
  wallet.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay / 2);
  EXPECT_EQ(before + 1, Wallet::Impl::instances());  // the worker still holds it
  ASSERT_TRUE(pumpUntil([&] { return Wallet::Impl::instances() == before; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, calls);
}

// The game's shutdown order (wallet, then identity, at once) and the reverse, with
// the call's worker inside an identity's login (the source's for a move): the
// workers hold the identities they use, the exchanges abort, and everything is
// freed without a callback.
TEST_F(WalletTest, WalletAndIdentityGoAtOnceWhileAWorkerIsInsideTheIdentity) {
  using Call = std::function<void(Wallet&, vnt::Identity& source, Wallet::Failure const&)>;
  struct Row {
    char const* what;
    bool holdsSource;
    Call call;
  } const rows[] = {
      {"fetch", false,
       [](Wallet& w, vnt::Identity&, Wallet::Failure const& f) {
         w.fetch([](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) {}, f);
       }},
      {"consume", false,
       [](Wallet& w, vnt::Identity&, Wallet::Failure const& f) {
         w.consumeVoucher("v1", [](std::string const&, std::vector<Wallet::Voucher> const&) {}, f);
       }},
      {"move", true,
       [](Wallet& w, vnt::Identity& source, Wallet::Failure const& f) {
         w.move(source, [](vnt::Identity*, std::string const&) {}, f);
       }},
  };
  int const wallets = Wallet::Impl::instances();
  int const identities = vnt::identity::IdentityImpl::instanceCount();
  for (Row const& row : rows) {
    for (bool const identityFirst : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (identityFirst ? ", identity first" : ", wallet first"));
      std::unique_ptr<vnt::Identity> identity = signIn();
      std::unique_ptr<vnt::Identity> source = signIn();
      std::unique_ptr<Wallet> wallet(new Wallet(*identity, "simulator"));
      std::unique_ptr<vnt::Identity>& held = row.holdsSource ? source : identity;
      size_t const signIns = testsupport::signInCount(m_cloud);
      auto const hold = std::chrono::seconds(10);
      testsupport::holdNextSignIn(m_cloud, *held, hold);
      Failures failures;
      row.call(*wallet, *source, failures.callback());
      ASSERT_TRUE(pumpUntil([&] { return testsupport::signInCount(m_cloud) > signIns; }));

      auto const start = std::chrono::steady_clock::now();
      if (identityFirst) held.reset();
      wallet.reset();
      identity.reset();
      source.reset();
      EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 4);
      ASSERT_TRUE(pumpUntil([&] {
        return Wallet::Impl::instances() == wallets && vnt::identity::IdentityImpl::instanceCount() == identities;
      }));
      EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 2);  // aborted, not waited out
      for (int i = 0; i < 5; ++i) vnt::Application::update();
      EXPECT_EQ(0, failures.calls);
    }
  }
}

}  // namespace
