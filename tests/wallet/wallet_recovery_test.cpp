// The voucher recovery record in the registry.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/RegistryFile.h"
#include "support/TempFolder.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "wallet/WalletRecovery.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

namespace recovery = vnt::walletrecovery;

class WalletRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(testsupport::registryPath().c_str()); }

  // The stored record as compact JSON; "" when there is none.
  static std::string record() {
    util::RegistryAccessor accessor;
    util::JSON const& registry = accessor.registry();
    if (!registry.hasObject("com.velko.wallet") || !registry.get("com.velko.wallet").has("recovery")) return "";
    return registry.get("com.velko.wallet").get("recovery").toString(false);
  }

  static void setRecord(std::string const& json) {
    // Wrapped in an array: the parser takes only arrays and objects as the root.
    util::JSON value;
    value.parse("[" + json + "]");
    util::RegistryAccessor accessor;
    accessor.registry()["com.velko.wallet"]["recovery"] = value.get(0);
  }

  static size_t writes(testsupport::LogCapture const& log) { return log.startingWith("writeRecoveryData").size(); }
};

TEST_F(WalletRecoveryTest, SavesOnceRemovesPresentIdsAndKeepsAnEmptyList) {
  testsupport::LogCapture log;
  recovery::save("a");
  recovery::save("a");
  EXPECT_EQ(1u, writes(log));
  recovery::save("b");
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), recovery::pendingIds());

  recovery::remove("absent");
  EXPECT_EQ(2u, writes(log));
  recovery::remove("a");
  recovery::remove("b");
  EXPECT_EQ(4u, writes(log));
  EXPECT_EQ("{\"consume\":[],\"version\":1}", record());
  EXPECT_TRUE(recovery::pendingIds().empty());
  // The record's file form: what the registry keeps across runs.
  EXPECT_NE(std::string::npos, testsupport::readRegistryFile().find("\"recovery\":{\"consume\":[],\"version\":1}"));
}

TEST_F(WalletRecoveryTest, DetailsSitBesideTheIdsThatEveryVersionReads) {
  auto const text = [](std::vector<recovery::Pending> const& entries) {
    std::string out;
    for (recovery::Pending const& e : entries) out += e.voucherId + "/" + e.productId + "/" + e.account + " ";
    return out;
  };
  recovery::save(recovery::Pending{"a", "gems", "acc-1"});
  recovery::save("b");  // as an earlier version records it
  recovery::save(recovery::Pending{"a", "other", "acc-2"});  // pending already: kept as it was
  EXPECT_EQ("a/gems/acc-1 b// ", text(recovery::pending()));
  // "consume" stays the list of ids: a reader that knows no details reads them all.
  EXPECT_EQ("{\"consume\":[\"a\",\"b\"],\"details\":{\"a\":{\"account\":\"acc-1\",\"product\":\"gems\"}},"
            "\"version\":1}",
            record());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), recovery::pendingIds());
  recovery::remove("a");
  EXPECT_EQ("{\"consume\":[\"b\"],\"version\":1}", record());

  struct Case {
    char const* stored;  // as an earlier version, or a damaged file, left it
    char const* pending;
    char const* afterSavingX;
  };
  std::vector<Case> const cases = {
      // An earlier version removed "a" and kept the details as they were.
      {"{\"consume\":[\"b\"],\"details\":{\"a\":{\"account\":\"acc-1\",\"product\":\"gems\"}},\"version\":1}", "b// ",
       "{\"consume\":[\"b\",\"x\"],\"version\":1}"},
      {"{\"consume\":[\"b\"],\"details\":\"text\",\"version\":1}", "b// ", "{\"consume\":[\"b\",\"x\"],\"version\":1}"},
      {"{\"consume\":[\"b\"],\"details\":{\"b\":5},\"version\":1}", "b// ", "{\"consume\":[\"b\",\"x\"],\"version\":1}"},
      {"{\"consume\":[\"b\"],\"details\":{\"b\":{\"product\":7,\"account\":\"acc-1\"}},\"version\":1}", "b//acc-1 ",
       "{\"consume\":[\"b\",\"x\"],\"details\":{\"b\":{\"account\":\"acc-1\",\"product\":\"\"}},\"version\":1}"},
  };
  for (Case const& c : cases) {
    setRecord(c.stored);
    EXPECT_EQ(c.pending, text(recovery::pending())) << c.stored;
    recovery::save("x");
    EXPECT_EQ(c.afterSavingX, record()) << c.stored;
  }
}

TEST_F(WalletRecoveryTest, RecordsOfAnotherShapeReadAsEmptyAndAreReplaced) {
  struct Case {
    char const* stored;
    std::vector<std::string> pending;
    char const* afterSavingX;
  };
  std::vector<Case> const cases = {
      {"{\"consume\":[\"a\"],\"version\":2,\"extra\":1}", {}, "{\"consume\":[\"x\"],\"version\":1}"},
      // Not version 1 in its low 32 bits alone.
      {"{\"consume\":[\"a\"],\"version\":4294967297}", {}, "{\"consume\":[\"x\"],\"version\":1}"},
      {"{\"consume\":\"a\",\"version\":1}", {}, "{\"consume\":[\"x\"],\"version\":1}"},
      {"{\"consume\":[\"a\"]}", {}, "{\"consume\":[\"x\"],\"version\":1}"},
      {"\"text\"", {}, "{\"consume\":[\"x\"],\"version\":1}"},
      // Elements that are not non-empty strings are left out and dropped at the write.
      {"{\"consume\":[1,\"a\",\"\",null,{}],\"version\":1}", {"a"}, "{\"consume\":[\"a\",\"x\"],\"version\":1}"},
  };
  for (Case const& c : cases) {
    setRecord(c.stored);
    EXPECT_EQ(c.pending, recovery::pendingIds()) << c.stored;
    recovery::save("x");
    EXPECT_EQ(c.afterSavingX, record()) << c.stored;
  }
  // A section that is not an object does not make saving fail.
  {
    util::RegistryAccessor accessor;
    accessor.registry()["com.velko.wallet"] = "broken";
  }
  EXPECT_TRUE(recovery::pendingIds().empty());
  recovery::save("y");
  EXPECT_EQ("{\"consume\":[\"y\"],\"version\":1}", record());
}

TEST_F(WalletRecoveryTest, SavesAndRemovalsFromSeveralThreadsKeepEveryId) {
  int const threads = 6;
  int const perThread = 12;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) recovery::save("t" + std::to_string(t) + "-" + std::to_string(i));
      // Every thread takes its even ids out again.
      for (int i = 0; i < perThread; i += 2) recovery::remove("t" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (std::thread& worker : workers) worker.join();

  std::vector<std::string> expected;
  for (int t = 0; t < threads; ++t)
    for (int i = 1; i < perThread; i += 2) expected.push_back("t" + std::to_string(t) + "-" + std::to_string(i));
  std::vector<std::string> pending = recovery::pendingIds();
  std::sort(pending.begin(), pending.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, pending);
}

}  // namespace
