/*
 * Checks that lang::atomic returns the old or the new value as the built-in operators do, and that
 * scope guards run when their scope is left, by return or by exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "lang/Atomic.h"
#include "lang/ScopeExit.h"

namespace {

TEST(Atomic, IncrementOperatorsReturnOldOrNewValue) {
  lang::atomic<int> n(0);
  EXPECT_EQ(0, n++);
  EXPECT_EQ(2, ++n);
  EXPECT_EQ(2, n--);
  EXPECT_EQ(1, static_cast<int>(n));
  // fetch_sub returns the value before the subtraction: 1 here, which leaves 0.
  EXPECT_EQ(1, n.fetch_sub(1, lang::memory_order_relaxed));
  EXPECT_EQ(0, n.load(lang::memory_order_acquire));
}

TEST(Atomic, BoolStoreAndLoad) {
  lang::atomic<bool> flag(false);
  flag = true;
  EXPECT_TRUE(flag.load(lang::memory_order_seq_cst));
  flag.store(false, lang::memory_order_release);
  EXPECT_FALSE(flag);
}

void leaveBy(bool raise, std::vector<int>& order) {
  // Each guard must be kept in a variable, since its action runs when that variable is destroyed,
  // the last one first.
  auto first = lang::ScopeHelper() += [&] { order.push_back(1); };
  auto second = lang::ScopeHelper() += [&] { order.push_back(2); };
  if (raise) throw std::runtime_error("x");
}

TEST(ScopeExit, RunsOnReturnAndOnExceptionInReverseOrder) {
  std::vector<int> order;
  leaveBy(false, order);
  EXPECT_EQ((std::vector<int>{2, 1}), order);
  order.clear();
  EXPECT_THROW(leaveBy(true, order), std::runtime_error);
  EXPECT_EQ((std::vector<int>{2, 1}), order);
}

}  // namespace
