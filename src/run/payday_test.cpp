/*
 * Checks the pay formulas and the credit ceiling with plain numbers, without a run or game files.
 */
#include "run/payday.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(PayTest, Amounts) {
  const PayRules defaults;
  EXPECT_EQ(GoodTraderPay(defaults, 1500, 3000), 22500);
  // 500 points past the threshold at 2 each, the base of 1000, and 2000 points of experience at 2
  // each: 1000 + 1000 + 4000.
  EXPECT_EQ(EvilTraderPay(defaults, -1500, 3000), 6000);
  EXPECT_EQ(GoodTraderPay(defaults, 1000, 1000), 10000);  // exactly at the thresholds: the base pay
  EXPECT_EQ(EvilTraderPay(defaults, -1000, 1000), 1000);
  PayRules high;
  high.GA = 1000;
  // 2,147,000,000 + ... wraps around in 32 bits
  EXPECT_EQ(GoodTraderPay(high, 2148000, 1000), static_cast<std::int32_t>(2147000000u + 10000u));
  EXPECT_EQ(GoodTraderPay(high, 2149000, 1000), static_cast<std::int32_t>(2148000000u + 10000u));
  EXPECT_LT(GoodTraderPay(high, 2149000, 1000), 0);
  EXPECT_EQ(EvilTraderPay(defaults, -2147483647 - 1, 1000),
            static_cast<std::int32_t>((2147483648u - 1000u) * 2u + 1000u));
}

TEST(PayTest, Ceiling) {
  EXPECT_EQ(PayUnderCeiling(1999999000.0, 5000.0), 1000.0);
  EXPECT_EQ(PayUnderCeiling(2000000000.0, 5000.0), 0.0);
  // Credits already above the ceiling give a negative pay, which PayReadTrader takes as nothing to
  // pay.
  EXPECT_EQ(PayUnderCeiling(2000000500.0, 5000.0), -500.0);
  EXPECT_EQ(PayUnderCeiling(0.0, 5000.0), 5000.0);
  // The sum lands exactly on the ceiling, which is still allowed.
  EXPECT_EQ(PayUnderCeiling(1999995000.0, 5000.0), 5000.0);
}

}  // namespace
}  // namespace kv
