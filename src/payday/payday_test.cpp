#include "payday/payday.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(PayTest, Amounts) {
  const PayRules defaults;
  EXPECT_EQ(GoodTraderPay(defaults, 1500, 3000), 22500);
  EXPECT_EQ(EvilTraderPay(defaults, -1500, 3000), 6000);
  EXPECT_EQ(GoodTraderPay(defaults, 1000, 1000), 10000);  // exactly at the thresholds: the base pay
  EXPECT_EQ(EvilTraderPay(defaults, -1000, 1000), 1000);
  // Within the options' ranges nothing wraps around: amounts beyond 32 bits
  // stay whole (and meet the ceiling).
  PayRules high;
  high.GA = 1000;
  high.GE = 1000;
  EXPECT_EQ(GoodTraderPay(high, 2148000, 1000), std::int64_t{2147000000} + 10000);
  EXPECT_EQ(GoodTraderPay(high, 2147483647, 2147483647), std::int64_t{2147482647} * 2000 + 10000);
  EXPECT_EQ(EvilTraderPay(defaults, -2147483647 - 1, 1000), (std::int64_t{2147483648} - 1000) * 2 + 1000);
  EXPECT_EQ(GoodTraderPay(defaults, 1000000, 5000000), 4995000 + 10000 + 24995000);
}

TEST(PayTest, Ceiling) {
  EXPECT_EQ(PayUnderCeiling(1999999000.0, 5000.0), 1000.0);
  EXPECT_EQ(PayUnderCeiling(2000000000.0, 5000.0), 0.0);
  EXPECT_EQ(PayUnderCeiling(2000000500.0, 5000.0), -500.0);
  EXPECT_EQ(PayUnderCeiling(0.0, 5000.0), 5000.0);
  EXPECT_EQ(PayUnderCeiling(1999995000.0, 5000.0), 5000.0);
}

}  // namespace
}  // namespace kv
