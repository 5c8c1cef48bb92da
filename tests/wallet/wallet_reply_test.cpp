// Reading wallet replies: what each member gives, and replies that change nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WalletStateText.h"
#include "support/LogCapture.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/Wallet.h"
#include "wallet/WalletReply.h"

namespace {

using vnt::Wallet;
using vnt::WalletReply;
using vnt::WalletState;

// One voucher "old", one balance gold 1, the default limit.
WalletState startState() {
  WalletState state;
  state.vouchers.emplace_back("old", "p0", true, "", Wallet::Voucher::PURCHASE, "");
  state.balances.emplace_back("gold", 1.0f);
  return state;
}

std::string const START = "vouchers=[old:p0:c:purchase:{}] balances=[gold:1] limit=300";

std::string applied(std::string const& body, std::vector<std::string> const& pending = {}) {
  WalletState state = startState();
  WalletReply::read(body, [pending] { return pending; }, "Wallet").applyTo(state);
  return wallettest::describe(state);
}

struct ReplyCase {
  char const* name;
  char const* body;
  std::string expected;
};

TEST(WalletReplyTest, ReadsEachMemberAndLeavesAbsentOnesAsTheyWere) {
  std::vector<ReplyCase> const cases = {
      {"empty object", "{}", START},
      {"empty body", "", START},
      {"an array", "[1,2]", START},
      {"empty voucher list", "{\"vouchers\":[]}", "vouchers=[] balances=[gold:1] limit=300"},
      {"balance before amount, amount alone, neither",
       "{\"balances\":[{\"currency\":\"a\",\"balance\":5,\"amount\":7},{\"currency\":\"b\",\"amount\":7},"
       "{\"currency\":\"c\"},{\"currency\":\"d\",\"balance\":\"9\"}]}",
       "vouchers=[old:p0:c:purchase:{}] balances=[a:5 b:7] limit=300"},
      {"source types",
       "{\"vouchers\":[{\"id\":\"1\",\"productId\":\"p\",\"consumable\":false,\"sourceType\":\"CODES\"},"
       "{\"id\":\"2\",\"productId\":\"p\",\"consumable\":true,\"sourceType\":\"Reward\",\"sourceId\":\"s\"},"
       "{\"id\":\"3\",\"productId\":\"p\",\"consumable\":true,\"sourceType\":\"gift\",\"sourceId\":7},"
       "{\"id\":\"4\",\"productId\":\"p\",\"consumable\":true,\"sourceType\":1}]}",
       "vouchers=[1:p:n:codes:{} 2:p:c:reward:s{} 3:p:c:other:{} 4:p:c:other:{}] balances=[gold:1] limit=300"},
      {"vouchers without a string id, a pending one",
       "{\"vouchers\":[{\"productId\":\"p\",\"consumable\":true},{\"id\":5,\"productId\":\"p\",\"consumable\":true},"
       "{\"id\":\"pending\",\"productId\":\"p\",\"consumable\":true},{\"id\":\"kept\",\"productId\":\"q\","
       "\"consumable\":true}]}",
       "vouchers=[kept:q:c:other:{}] balances=[gold:1] limit=300"},
      {"client data as an object and as a string",
       "{\"vouchers\":[{\"id\":\"1\",\"productId\":\"p\",\"consumable\":true,"
       "\"clientData\":{\"b\":2,\"a\":\"x\",\"\":1}},"
       "{\"id\":\"2\",\"productId\":\"p\",\"consumable\":true,\"clientData\":\"{\\\"a\\\":1}\"}]}",
       "vouchers=[1:p:c:other:{{\"\":1,\"a\":\"x\",\"b\":2}} 2:p:c:other:{}] balances=[gold:1] limit=300"},
      {"limit as a string", "{\"availableLimit\":\"50\"}", START},
      {"limit as a number", "{\"availableLimit\":42.5}",
       "vouchers=[old:p0:c:purchase:{}] balances=[gold:1] limit=42.5"},
  };
  for (ReplyCase const& c : cases) {
    EXPECT_EQ(c.expected, applied(c.body, {"pending", ""})) << c.name;
  }
}

TEST(WalletReplyTest, MalformedRepliesFailWithStatusMinus4AndChangeNothing) {
  std::vector<ReplyCase> const cases = {
      {"not JSON", "{\"vouchers\":", ""},
      {"voucher without productId", "{\"vouchers\":[{\"id\":\"v\",\"consumable\":true}]}", ""},
      {"consumable as text", "{\"vouchers\":[{\"id\":\"v\",\"productId\":\"p\",\"consumable\":\"yes\"}]}", ""},
      {"balance without currency", "{\"balances\":[{\"balance\":3}]}", ""},
      {"numeric currency", "{\"balances\":[{\"currency\":1,\"amount\":3}]}", ""},
      // Good vouchers and limit before a bad balance: nothing of it is applied.
      {"bad part after good parts",
       "{\"availableLimit\":5,\"vouchers\":[{\"id\":\"a\",\"productId\":\"p\",\"consumable\":true}],"
       "\"balances\":[{\"amount\":1}]}",
       ""},
      // A bad voucher after a good one: the list is not left half rebuilt.
      {"bad second voucher",
       "{\"vouchers\":[{\"id\":\"a\",\"productId\":\"p\",\"consumable\":true},{\"id\":\"b\"}]}", ""},
  };
  for (ReplyCase const& c : cases) {
    testsupport::LogCapture log;
    WalletState state = startState();
    try {
      WalletReply::read(c.body, [] { return std::vector<std::string>(); }, "Consume voucher").applyTo(state);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (vnt::Exception const& e) {
      EXPECT_EQ(-4, e.getStatus()) << c.name;
      EXPECT_EQ(0, std::string(e.what()).rfind("Response JSON parsing failed: ", 0)) << c.name << ": " << e.what();
    }
    EXPECT_EQ(START, wallettest::describe(state)) << c.name;
    std::vector<testsupport::LogCapture::Record> const lines = log.startingWith("Response JSON parsing failed - ");
    ASSERT_EQ(1u, lines.size()) << c.name;
    EXPECT_EQ("Consume voucher", lines[0].tag);
    EXPECT_EQ(4, lines[0].priority);
  }
}

TEST(WalletReplyTest, PendingIdsAreReadOnlyForAVoucherList) {
  int reads = 0;
  auto const pending = [&reads] {
    ++reads;
    return std::vector<std::string>();
  };
  WalletReply::read("{\"balances\":[],\"availableLimit\":1}", pending, "Wallet");
  EXPECT_EQ(0, reads);
  WalletReply::read("{\"vouchers\":[]}", pending, "Wallet");
  EXPECT_EQ(1, reads);
}

TEST(WalletReplyTest, PendingVouchersStayInTheServersListUntilReleased) {
  auto const ids = [](std::vector<Wallet::Voucher> const& vouchers) {
    std::string out;
    for (Wallet::Voucher const& v : vouchers) out += v.getId();
    return out;
  };
  WalletReply const reply = WalletReply::read(
      R"({"vouchers":[{"id":"a","productId":"p","consumable":true},{"id":"b","productId":"p","consumable":true}]})",
      [] { return std::vector<std::string>{"a"}; }, "Wallet");
  EXPECT_TRUE(reply.listsVouchers());
  EXPECT_TRUE(reply.lists("a"));
  EXPECT_FALSE(reply.lists("c"));
  WalletState state;
  reply.applyTo(state);
  EXPECT_EQ("b", ids(state.vouchers));
  state.hidePending({});
  EXPECT_EQ("ab", ids(state.vouchers));
  WalletReply::withoutVoucher("a").applyTo(state);
  EXPECT_EQ("b", ids(state.vouchers));
  EXPECT_EQ("b", ids(state.serverVouchers));
  EXPECT_FALSE(WalletReply::read("{}", [] { return std::vector<std::string>(); }, "Wallet").listsVouchers());
}

TEST(WalletValuesTest, VoucherClientDataAndSourceTypes) {
  Wallet::Voucher const voucher("v", "p", true, "{\"a\":\"x\",\"b\":2,\"c\":{\"d\":[1]},\"\":1}",
                                static_cast<Wallet::Voucher::SourceType>(9), "s");
  std::map<std::string, std::string> const expected = {{"a", "x"}, {"b", "2"}, {"c", "{\"d\":[1]}"}};
  EXPECT_EQ(expected, voucher.getClientData());
  Wallet::Voucher copy(voucher);
  EXPECT_EQ(expected, copy.getClientData());  // rebuilt from the text
  copy = Wallet::Voucher("w", "q", false, "", Wallet::Voucher::REWARD, "");
  EXPECT_TRUE(copy.getClientData().empty());
  EXPECT_EQ("v", voucher.getId());

  EXPECT_THROW(Wallet::Voucher("v", "p", true, "{not json", Wallet::Voucher::OTHER, ""), util::JSON::ParseError);
  EXPECT_TRUE(Wallet::Voucher("v", "p", true, "[1]", Wallet::Voucher::OTHER, "").getClientData().empty());

  EXPECT_EQ("other", Wallet::Voucher::typeToString(Wallet::Voucher::OTHER));
  EXPECT_EQ("other", Wallet::Voucher::typeToString(voucher.getSourceType()));
  EXPECT_EQ("donation", Wallet::Voucher::typeToString(Wallet::Voucher::DONATION));
  EXPECT_EQ(Wallet::Voucher::DONATION, Wallet::Voucher::stringToSourceType("DoNaTiOn"));
  EXPECT_EQ(Wallet::Voucher::OTHER, Wallet::Voucher::stringToSourceType(""));
}

}  // namespace
