// Tests of the DAY rule and of the pay options' clamps.
#include "options/options.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Checks the DAY rule and the pay option clamps against tables of cases. The DAY cases put a fixed
// number in place of the random draw, so each result is repeatable. The clamp cases send a word
// through FillParameterTable and ApplyPayOptions, so they cover splitting, number reading and
// clamping together.
TEST(OptionsTest, DayRule) {
  struct Case {
    Text value;
    std::int16_t weekday;
    int draw;
    bool payDay;
  } cases[] = {
      {"6", 6, 100, true},   {"6", 5, 100, false},  {"17", 1, 100, true},   {"17", 7, 100, true},
      {"17", 6, 100, false}, {"135", 3, 100, true}, {"135", 4, 100, false}, {"R", 3, 50, true},
      {"R", 3, 51, false},   {"R", 3, 1, true},     {"2R", 2, 100, true},   {"2R", 4, 100, false},
      {"2R", 4, 12, true},   {"0", 6, 1, false},    {"8", 6, 1, false},     {"X", 6, 1, false},
      {"", 6, 1, false},
  };
  for (const Case& c : cases) {
    int draws = 0;
    EXPECT_EQ(PayDayByRule(c.value, c.weekday,
                           [&] {
                             ++draws;
                             return c.draw;
                           }),
              c.payDay)
        << c.value;
    // An R costs exactly one draw even when the digit has already made it a payday, as with "2R"
    // on weekday 2; without an R nothing is drawn.
    EXPECT_EQ(draws, c.value.find('R') != Text::npos ? 1 : 0) << c.value;
  }
}

// "EAR" without a value and "EE:ABC" both read as 0 first; the clamp then moves EAR to -1 and
// leaves EE at 0.
TEST(OptionsTest, Clamps) {
  struct Case {
    Text word;
    std::int32_t PayRules::*field;
    std::int32_t expected;
  } cases[] = {
      {"GAR:0", &PayRules::GAR, 1},
      {"GAR:5000000", &PayRules::GAR, 2000000},
      {"GB:0", &PayRules::GB, 0},
      {"GB:-7", &PayRules::GB, 0},
      {"GA:1001", &PayRules::GA, 1000},
      {"EAR:500", &PayRules::EAR, -1},
      {"EAR:0", &PayRules::EAR, -1},
      {"EAR:-3000000", &PayRules::EAR, -2000000},
      {"EAR", &PayRules::EAR, -1},
      {"EE:ABC", &PayRules::EE, 0},
      {"GER:$10", &PayRules::GER, 16},
      {"EER:1500", &PayRules::EER, 1500},
      {"EB:2000000", &PayRules::EB, 1000000},
      {"EA:7", &PayRules::EA, 7},
      {"GE:-1", &PayRules::GE, 0},
  };
  for (const Case& c : cases) {
    ParameterTable table;
    FillParameterTable(table, {"/" + c.word});
    PayRules rules;
    ApplyPayOptions(rules, table);
    EXPECT_EQ(rules.*c.field, c.expected) << c.word;
  }
  // The keys of an unfilled table are empty and match no option, so the defaults of PayRules must
  // survive.
  ParameterTable none;
  PayRules rules;
  ApplyPayOptions(rules, none);
  EXPECT_EQ(rules.GB, 10000);
  EXPECT_EQ(rules.EAR, -1000);
}

}  // namespace
}  // namespace kv
