// Tests of date and time formats read into the country settings, and of the
// upper-case map.
#include "locale/country.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Each row starts from fresh defaults, so no row sees what an earlier one read. The unreadable
// rows cover separators of several bytes, four conversions, two unlike separators, an empty format
// and a lone percent sign.
TEST(CountryTest, DateFormats) {
  struct Case {
    const char* format;
    bool readable;
    std::int16_t order;
    char separator;
  } cases[] = {
      {"%m/%d/%y", true, 0, '/'},
      {"%D", true, 0, '/'},
      {"%d.%m.%Y", true, 1, '.'},
      {"%d/%m/%y", true, 1, '/'},
      {"%Y-%m-%d", true, 2, '-'},
      {"%F", true, 2, '-'},
      {"%e.%m.%Y", true, 1, '.'},
      {"%-d/%-m/%Y", true, 1, '/'},
      {"%Y年%m月%d日", false, 0, 0},
      {"%Y. %m. %d.", false, 0, 0},
      {"%A %d %B %Y", false, 0, 0},
      {"%d-%m/%Y", false, 0, 0},
      {"", false, 0, 0},
      {"%", false, 0, 0},
  };
  for (const Case& c : cases) {
    CountryInfo info = DefaultCountryInfo();
    EXPECT_EQ(ReadDateFormat(c.format, info), c.readable) << c.format;
    if (c.readable) {
      EXPECT_EQ(info.dateOrder, c.order) << c.format;
      EXPECT_EQ(info.dateSeparator, c.separator) << c.format;
    } else {
      // An unreadable format must leave the defaults in place; the zeros in the row are not
      // compared.
      EXPECT_EQ(info.dateOrder, 0) << c.format;
      EXPECT_EQ(info.dateSeparator, '-') << c.format;
    }
  }
}

// The default is ":" as well, so it is the "." and "h" rows that show the separator being taken
// from the format.
TEST(CountryTest, TimeFormats) {
  struct Case {
    const char* format;
    const char* ampm;
    bool readable;
    char separator;
  } cases[] = {
      {"%H:%M:%S", "", true, ':'},      {"%T", "", true, ':'}, {"%H.%M.%S", "", true, '.'},
      {"%r", "%I:%M:%S %p", true, ':'}, {"%R", "", true, ':'}, {"%Hh%Mm", "", true, 'h'},
      {"%H時%M分", "", false, 0},       {"%p", "", false, 0},
  };
  for (const Case& c : cases) {
    CountryInfo info = DefaultCountryInfo();
    EXPECT_EQ(ReadTimeFormat(c.format, c.ampm, info), c.readable) << c.format;
    if (c.readable) {
      EXPECT_EQ(info.timeSeparator, c.separator) << c.format;
    }
  }
}

TEST(CountryTest, UpperCaseTable) {
  const UpperCaseTable t = Cp437UpperCaseTable();
  EXPECT_EQ(CountryUpperCase(t, "am pm"), "AM PM");
  struct Case {
    std::uint8_t small, capital;
  } cases[] = {{0x81, 0x9A}, {0x84, 0x8E}, {0x86, 0x8F}, {0x82, 0x90}, {0x87, 0x80}, {0x91, 0x92},
               {0x94, 0x99}, {0xA4, 0xA5}, {0x83, 'A'},  {0x85, 'A'},  {0x8A, 'E'},  {0x93, 'O'},
               {0x97, 'U'},  {0x98, 'Y'},  {0xA0, 'A'},  {0xE1, 0xE1}, {0x9A, 0x9A}, {0xFE, 0xFE}};
  // The last three rows name bytes that are not in the pairs and must map to themselves. int{}
  // prints the failing byte as a number, not as a character.
  for (const Case& c : cases) EXPECT_EQ(t[c.small], c.capital) << int{c.small};
  // For a small letter c - 32 is the capital: 97 (a) gives 65 (A).
  for (int c = 0; c < 128; ++c) EXPECT_EQ(t[c], (c >= 'a' && c <= 'z') ? c - 32 : c) << c;
}

}  // namespace
}  // namespace kv
