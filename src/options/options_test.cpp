// Tests of the DAY rule, of the pay options' clamps and of what the options
// decide for a run.
#include "options/options.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Checks the option decisions from the parts to the whole: the DAY rule alone, the clamps of the
// pay options, then ChoicesOf, which joins both. Each test walks a table of cases and adds the
// case's text to a failure message. The random draw is passed in as a lambda, so results are fixed
// and the draws can be counted. Clamps and Choices fill a real ParameterTable from words, so they
// also depend on the splitting and lookup of parameters.
TEST(OptionsTest, DayRule) {
  // Draws of 50 and 51 mark the two sides of the even chance. In "2R" on day 2 the digit alone
  // decides, and a draw of 100 cannot undo it.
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
    // An R costs exactly one draw even where the digit has matched already; without an R the
    // source is never asked.
    EXPECT_EQ(draws, c.value.find('R') != Text::npos ? 1 : 0) << c.value;
  }
}

TEST(OptionsTest, Clamps) {
  // "EAR" without a value and "EE:ABC" both read as 0 before the clamp, which gives -1 for EAR and
  // 0 for EE.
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
    // Fresh defaults for each case. Every expected value differs from its field's default, so an
    // option that was not applied at all fails too.
    PayRules rules;
    ApplyPayOptions(rules, table);
    EXPECT_EQ(rules.*c.field, c.expected) << c.word;
  }
  // Options that are not given must keep their defaults. Reading them as 0 and clamping would turn
  // GB into 0 and EAR into -1.
  ParameterTable none;
  PayRules rules;
  ApplyPayOptions(rules, none);
  EXPECT_EQ(rules.GB, 10000);
  EXPECT_EQ(rules.EAR, -1000);
}

// What the options decide for a run, as values: today a payday by DAY
// (Fridays without it), NG and NE, the pay options clamped, and the steps
// asked for.
TEST(OptionsTest, Choices) {
  struct Case {
    std::vector<Text> words;
    std::int16_t weekday;
    bool payDay, ng, ne, again, log, remove;
    std::int32_t gb;
    int draws;  // the DAY rule's draws: one for R, none otherwise
  } cases[] = {
      {{}, 6, true, false, false, false, false, false, 10000, 0},
      {{}, 5, false, false, false, false, false, false, 10000, 0},
      {{"/DAY:25", "/NG"}, 5, true, true, false, false, false, false, 10000, 0},
      {{"/NE", "/AGAIN", "/GB:5000000"}, 6, true, false, true, true, false, false, 1000000, 0},
      {{"/LOG", "/DAY:7"}, 6, false, false, false, false, true, false, 10000, 0},
      {{"/REMOVE", "/DAY:R", "/GB:7"}, 3, true, false, false, false, false, true, 7, 1},
  };
  for (const Case& c : cases) {
    ParameterTable table;
    FillParameterTable(table, c.words);
    int draws = 0;
    // 50 is the highest draw that still makes a payday, so "/DAY:R" pays on day 3. The counter is
    // captured by reference because the lambda is passed on by value.
    const RunChoices choices = ChoicesOf(table, c.weekday, [&draws] {
      ++draws;
      return 50;
    });
    // The first two cases have no words, so words[0] may not be read for them.
    const std::string shown = c.words.empty() ? std::string("no option") : c.words[0];
    EXPECT_EQ(choices.rules.PayDay, c.payDay) << shown;
    EXPECT_EQ(choices.rules.NG, c.ng) << shown;
    EXPECT_EQ(choices.rules.NE, c.ne) << shown;
    EXPECT_EQ(choices.rules.GB, c.gb) << shown;
    EXPECT_EQ(choices.again, c.again) << shown;
    EXPECT_EQ(choices.log, c.log) << shown;
    EXPECT_EQ(choices.remove, c.remove) << shown;
    EXPECT_EQ(draws, c.draws) << shown;
  }
}

}  // namespace
}  // namespace kv
