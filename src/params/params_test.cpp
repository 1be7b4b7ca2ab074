// Tests of the parameter table: words to entries, lookups, numbers and their
// range, items past the 20th, and a parameter file's lines.
#include "params/params.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Item i of the list lands in slot i, counted from 1. The count that FillParameterTable returns is
// dropped here, so a test that checks it must call that function itself.
ParameterTable TableOf(const std::vector<Text>& items) {
  ParameterTable table;
  FillParameterTable(table, items);
  return table;
}

// One leading slash or dash goes, the first colon parts key from value, and both are upper-cased.
// In "/dp:c:\\tw\\" the second colon therefore stays in the value.
TEST(ParamsTest, WordsBecomeEntries) {
  struct Case {
    Text word, key, value;
  } cases[] = {
      {"/gar:1000", "GAR", "1000"},
      {"-GAR:1000", "GAR", "1000"},
      {"GAR:1000", "GAR", "1000"},
      {"/dp:c:\\tw\\", "DP", "C:\\TW\\"},
      {"/LOG", "LOG", ""},
      {"//X", "/X", ""},
      {"/", "", ""},
      {"/:5", "", "5"},
      {"/day:2r", "DAY", "2R"},
      {"/n\x84me:\x84", "N\x84ME", "\x84"},  // above 127 stays as it is
      {"--quiet", "QUIET", ""},              // the one word of two dashes
      {"--QUIET", "-QUIET", ""},
      {"--log", "-LOG", ""},
  };
  for (const Case& c : cases) {
    const ParamEntry e = SplitParameter(c.word);
    EXPECT_EQ(e.Key, c.key) << c.word;
    EXPECT_EQ(e.Value, c.value) << c.word;
  }
}

TEST(ParamsTest, CutToFortyBeforeThePrefixGoes) {
  // The slash counts towards the 40: 45 characters are cut to 40, then the prefix goes and 39
  // letters remain.
  const ParamEntry e = SplitParameter("/" + Text(44, 'a'));
  EXPECT_EQ(e.Key, Text(39, 'A'));
  // The value has a limit of its own, to which "K:" does not count.
  const ParamEntry v = SplitParameter("K:" + Text(50, 'b'));
  EXPECT_EQ(v.Value, Text(40, 'B'));
}

TEST(ParamsTest, LookupsFirstEntryWins) {
  const ParameterTable t = TableOf({"/GB:5", "/GB:7", "/ng:no", "/LOG", "/H"});
  EXPECT_EQ(ParamSlot(t, "gb"), 1);
  EXPECT_EQ(ParamNumber(t, "GB"), 5);
  EXPECT_EQ(ParamText(t, "NG"), "NO");
  // An entry without a value and a missing one both give empty text; only ParamExists or the slot
  // tells them apart.
  EXPECT_TRUE(ParamExists(t, "log"));
  EXPECT_EQ(ParamText(t, "LOG"), "");
  EXPECT_EQ(ParamSlot(t, "?"), 5);  // H counts as "?"
  EXPECT_EQ(ParamSlot(t, "DAY"), 0);
  EXPECT_EQ(ParamText(t, "DAY"), "");
  EXPECT_EQ(ParamNumber(t, "DAY"), 0);
  EXPECT_EQ(ParamSlot(TableOf({"HELP"}), "?"), 1);
  EXPECT_FALSE(ParamExists(TableOf({}), "?"));
}

// The whole value must be a number, or the result is 0. A sign comes before the $ of a hexadecimal
// one, and $80000000, one above the largest value, gives 0 instead of wrapping to a negative.
TEST(ParamsTest, Numbers) {
  struct Case {
    Text value;
    std::int32_t expected;
  } cases[] = {
      {"12X", 0},
      {"-5", -5},
      {"$10", 16},
      {"$FF", 255},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"", 0},
      {"+", 0},
      {"$", 0},
      {"+12", 12},
      {"1 2", 0},
      {"-$10", -16},
      {"$80000000", 0},
  };
  for (const Case& c : cases) {
    ParameterTable t;
    // The entry is set directly, so the value reaches ParamNumber without passing through
    // SplitParameter.
    t.entries[0] = ParamEntry{"N", c.value, "/N:" + c.value};
    EXPECT_EQ(ParamNumber(t, "N"), c.expected) << '"' << c.value << '"';
  }
  ParameterTable blanks;
  blanks.entries[0] = ParamEntry{"N", "  42", "/N:  42"};
  EXPECT_EQ(ParamNumber(blanks, "N"), 42);
}

// Only a well-formed number can be out of range: "$8000000G" is malformed, so it gives false. This
// separates the two reasons for which ParamNumber returns 0.
TEST(ParamsTest, NumbersOutOfRange) {
  struct Case {
    Text value;
    bool outOfRange;
  } cases[] = {
      {"2147483648", true},  {"-2147483649", true},
      {"$80000000", true},   {" +99999999999999999999999", true},
      {"2147483647", false}, {"-2147483648", false},
      {"12X", false},        {"", false},
      {"-", false},          {"$", false},
      {"$8000000G", false},  {"1 2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParamNumberOutOfRange(c.value), c.outOfRange) << '"' << c.value << '"';
}

TEST(ParamsTest, MoreThanTwentyItemsAreDropped) {
  std::vector<Text> items;
  for (int i = 1; i <= 23; ++i) items.push_back("/K" + std::to_string(i));
  ParameterTable table;
  // The result counts the items left out: 23 given, 20 kept, 3 dropped.
  EXPECT_EQ(FillParameterTable(table, items), 3u);
  EXPECT_EQ(ParamSlot(table, "K20"), 20);
  EXPECT_EQ(ParamSlot(table, "K21"), 0);
}

TEST(ParamsTest, ParameterFileLines) {
  const std::vector<Text> lines = ParameterFileLines("/GAR:5  \r\n\r\n GB:7\nLOG\r\n\x1A/NE\r\n");
  // ASSERT stops the test here on a wrong count, before lines[3] could be read past the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "/GAR:5");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " GB:7");  // leading blanks stay
  EXPECT_EQ(lines[3], "LOG");
  EXPECT_EQ(ParameterFileLines("A\nB").size(), 2u);  // a last line without its end
  EXPECT_EQ(ParameterFileLines(Text(300, 'x') + "\n")[0].size(), 255u);

  ParameterTable t;
  FillParameterTable(t, lines);
  EXPECT_EQ(ParamSlot(t, "GB"), 0);   // " GB" matches no lookup
  EXPECT_EQ(ParamSlot(t, "LOG"), 4);  // the empty line took entry 2
  EXPECT_EQ(ParamSlot(t, "NE"), 0);   // after the Ctrl-Z
}

}  // namespace
}  // namespace kv
