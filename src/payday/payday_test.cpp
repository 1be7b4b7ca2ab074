// Tests of the pay formulas on amounts worked out by hand, past 32 bits too,
// and of the credit ceiling.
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
  // (2,148,000 - 1,000) x 1,000 + 10,000 + 0
  EXPECT_EQ(GoodTraderPay(high, 2148000, 1000), std::int64_t{2147010000});
  // 2,147,482,647 x 1,000 + 10,000 + 2,147,482,647 x 1,000
  EXPECT_EQ(GoodTraderPay(high, 2147483647, 2147483647), std::int64_t{4294965304000});
  // (2,147,483,648 - 1,000) x 2 + 1,000 + 0
  EXPECT_EQ(EvilTraderPay(defaults, -2147483647 - 1, 1000), std::int64_t{4294966296});
  // 999,000 x 5 + 10,000 + 4,999,000 x 5
  EXPECT_EQ(GoodTraderPay(defaults, 1000000, 5000000), 30000000);
}

TEST(PayTest, Ceiling) {
  EXPECT_EQ(PayUnderCeiling(1999999000.0, 5000.0), 1000.0);
  EXPECT_EQ(PayUnderCeiling(2000000000.0, 5000.0), 0.0);
  EXPECT_EQ(PayUnderCeiling(2000000500.0, 5000.0), -500.0);
  EXPECT_EQ(PayUnderCeiling(0.0, 5000.0), 5000.0);
  EXPECT_EQ(PayUnderCeiling(1999995000.0, 5000.0), 5000.0);
}

TEST(PayTest, AmountTexts) {
  const struct {
    double pay;
    const char* shown;
  } cases[] = {
      {22500, "22,500"},
      {12, "12"},
      {999, "999"},
      {1000, "1,000"},
      {1999999999, "1,999,999,999"},
      {2000000000, "2,000,000,000"},
      {0.75, "1"},  // a part of a credit (the ceiling minus credits with a fraction) is rounded
      {1234.5, "1,234"},
      {1235.5, "1,236"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountText(c.pay), c.shown) << c.pay;
}

}  // namespace
}  // namespace kv
