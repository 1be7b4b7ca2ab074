// Tests of the text helpers: trimming, padding and centring, grouped numbers,
// numbers under a German locale, and reading digits.
#include "text/text.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <vector>

#include "test_support/temp_dir.h"

namespace kv {
namespace {

// The helpers compare with the space character alone, so a tab stays at either end and also stops
// the trimming there.
TEST(TextTest, TrimmingAndStripping) {
  struct Case {
    Text in, left, right, stripped;
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "ab"},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},  // a tab is not a blank
      {"x", "x", "x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(TrimRight(c.in), c.right) << c.in;
    EXPECT_EQ(StripSpaces(c.in), c.stripped) << c.in;
  }
}

// Missing room of zero or less yields no padding, so a text that already fills the width, or a
// negative width, gives the text back uncut.
TEST(TextTest, ReplicatePadAndCenter) {
  EXPECT_EQ(Replicate(0, 'x'), "");
  EXPECT_EQ(Replicate(-3, 'x'), "");
  EXPECT_EQ(Replicate(3, '-'), "---");
  EXPECT_EQ(PadText("ab", 5, true), "ab   ");
  EXPECT_EQ(PadText("ab", 5, false), "   ab");
  EXPECT_EQ(PadText("abc", 3, true), "abc");
  EXPECT_EQ(PadText("abcd", 2, false), "abcd");
  EXPECT_EQ(PadText("ab", 0, true), "ab");
  EXPECT_EQ(PadText("ab", -4, true), "ab");

  // The front padding is (width - length) / 2 in integer division: 77 - 15 = 62 gives 31 on both
  // sides.
  const Text fifteen = "KEL-VORAN v1.7.";
  EXPECT_EQ(CenterText(fifteen, 77), Replicate(31, ' ') + fifteen + Replicate(31, ' '));
  const Text installed = "has been installed in this universe.";
  // The 20 and 21 below follow from this length: 77 - 36 = 41 is odd, and the division leaves the
  // extra blank behind the text.
  ASSERT_EQ(installed.size(), 36u);
  EXPECT_EQ(CenterText(installed, 77), Replicate(20, ' ') + installed + Replicate(21, ' '));
  const Text eighty = Replicate(80, 'x');
  EXPECT_EQ(CenterText(eighty, 77), eighty);
}

TEST(TextTest, IntText) {
  EXPECT_EQ(IntText(5, 2), " 5");
  EXPECT_EQ(IntText(1999, 4), "1999");
  EXPECT_EQ(IntText(-10, 2), "-10");
  EXPECT_EQ(IntText(123456, 1), "123456");
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not be an int expression.
  EXPECT_EQ(IntText(-2147483647 - 1, 0), "-2147483648");
}

// Commas use up the padding: 1234.5 becomes "   1234.50" in ten places, then the comma goes in and
// one leading blank is dropped. With width 0 there is no blank to drop and the text grows.
TEST(TextTest, GroupedNumber) {
  struct Case {
    double x;
    int width, decimals;
    Text expected;
  } cases[] = {
      {12345, 10, 0, "    12,345"},
      {999, 10, 0, "       999"},
      {123, 10, 0, "       123"},
      {1234, 10, 0, "     1,234"},
      {2000000000, 10, 0, "2,000,000,000"},
      {1234.5, 10, 2, "  1,234.50"},
      {1000, 0, 0, "1,000"},
      {123456, 0, 0, "123,456"},
      {-1234, 0, 0, "-1,234"},
      {-123, 10, 0, "      -123"},
      {0, 10, 0, "         0"},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupedNumber(c.x, c.width, c.decimals), c.expected) << c.x;
  // Decimals above 24 are cut to 24, which keeps the digits within the function's fixed buffer.
  EXPECT_EQ(GroupedNumber(1, 0, 30), GroupedNumber(1, 0, 24));
  EXPECT_EQ(GroupedNumber(1, 0, 30), "1." + Replicate(24, '0'));
}

// Whole numbers without decimals are grouped as with decimals, less the
// decimals: GroupedNumber(x, w, 0) + ".0" is GroupedNumber(x, w + 2, 1), for
// every whole number of a double, every sign and every width.
TEST(TextTest, GroupedNumberOfWholeNumbers) {
  // Each power of ten and its neighbours, the credit ceiling, 2^53 - 1 (the
  // largest of the integer path) and 2^53 (the first past it), and beyond.
  std::vector<double> values = {0, -0.0, 22700, 2000000000, 9007199254740991, 9007199254740992, 1e300};
  for (double p = 1; p <= 1e17; p *= 10) values.insert(values.end(), {p - 1, p, p + 1});
  for (const double v : values)
    for (const double x : {v, -v})
      for (int width : {-1, 0, 1, 3, 5, 9, 10, 13, 16, 25}) {
        // One decimal never takes the integer path, so this holds that path against the general
        // one. The two extra places are for ".0". Width -1 fits too: the right side gets width 1,
        // and no number with a decimal is that short.
        EXPECT_EQ(GroupedNumber(x, width, 0) + ".0", GroupedNumber(x, width + 2, 1)) << x << " " << width;
      }
  // Minus zero equals 0 and so is kept off the integer path, where the conversion to an integer
  // would lose its sign.
  EXPECT_EQ(GroupedNumber(-0.0, 5, 0), "   -0");
  EXPECT_EQ(GroupedNumber(-1234567, 10, 0), "-1,234,567");
  // Six digits divide evenly, so the first group takes three and no comma follows the minus sign.
  EXPECT_EQ(GroupedNumber(-999999, 3, 0), "-999,999");
  EXPECT_EQ(GroupedNumber(9007199254740991, 0, 0), "9,007,199,254,740,991");
  EXPECT_EQ(GroupedNumber(1e17, 0, 0), "100,000,000,000,000,000");
  EXPECT_EQ(GroupedNumber(22700.5, 10, 0), "    22,700");  // the nearest even whole number
  EXPECT_EQ(GroupedNumber(22701.5, 10, 0), "    22,702");
}

// Numbers are written and read alike under every locale: a German locale's
// decimal comma never reaches an amount.
TEST(TextTest, NumbersIgnoreTheLocale) {
  // The variable has to be set before setlocale, which looks for the locale's files there.
  const char* dir = getenv("KELVORAN_LOCALES");
  if (dir != nullptr) SetTestEnvironment("LOCPATH", dir);
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  EXPECT_EQ(GroupedNumber(1234.5, 10, 2), "  1,234.50");
  EXPECT_EQ(GroupedNumber(2000000000, 10, 0), "2,000,000,000");
  EXPECT_EQ(IntText(-1234567, 0), "-1234567");
  EXPECT_EQ(TextToInt("1234"), 1234);
  // The locale belongs to the whole process, so it is put back for later tests. The checks above
  // are EXPECT, not ASSERT, so a failed one still reaches this line.
  setlocale(LC_ALL, "C");
}

TEST(TextTest, ReadDigits) {
  struct Case {
    std::string_view digits;
    int base;
    std::uint64_t max;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"0", 10, 9, true, 0},
      {"42", 10, 42, true, 42},
      {"43", 10, 42, false, 0},
      {"", 10, 9, false, 0},
      {"+1", 10, 9, false, 0},
      {"-1", 10, 9, false, 0},
      {" 1", 10, 9, false, 0},
      {"1 ", 10, 9, false, 0},
      {"1F", 16, 99, true, 31},
      {"1f", 16, 99, true, 31},
      {"1F", 10, 99, false, 0},
      {"0x1F", 16, 99, false, 0},
      {"99999999999999999999999", 10, ~std::uint64_t{0}, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 7, a value no case expects, so that a refused text must be seen to set the result
    // to 0.
    std::uint64_t value = 7;
    EXPECT_EQ(ReadDigits(c.digits, c.base, c.max, value), c.ok) << c.digits;
    EXPECT_EQ(value, c.value) << c.digits;
  }
}

// Blanks go first, so "1 2" reads as 12. One sign is taken off and the rest must be digits, which
// refuses "--1". The limit is one higher for negatives: -2147483648 is read, 2147483648 gives 0.
TEST(TextTest, TextToInt) {
  struct Case {
    Text in;
    std::int32_t expected;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"12a", 0},
      {"99999999999", 0},
      {" 4 ", 4},
      {"-5", -5},
      {"+7", 7},
      {"1 2", 12},
      {"-", 0},
      {"+", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"--1", 0},
      {"$10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.in), c.expected) << '"' << c.in << '"';
}

}  // namespace
}  // namespace kv
