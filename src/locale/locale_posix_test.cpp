// Tests of the country settings under real locales built for the tests, the C
// and POSIX locales, and locales mixed by category.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include "locale/country.h"

namespace kv {
namespace {

// The locales come from the test set-up (localedef into the build tree),
// named by KELVORAN_LOCALES.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = getenv("KELVORAN_LOCALES");
    if (dir != nullptr) setenv("LOCPATH", dir, 1);
  }
  void TearDown() override { setlocale(LC_ALL, "C"); }

  CountryInfo Under(const char* name) {
    if (setlocale(LC_ALL, name) == nullptr) return CountryInfo{-1, 0, 0, 0};
    return LocaleCountryInfo();
  }
};

TEST_F(LocaleTest, RealLocales) {
  struct Case {
    const char* locale;
    std::int16_t order;
    char date, time, decimal;
  } cases[] = {
      {"de_DE.UTF-8", 1, '.', ':', ','},
      {"en_GB.UTF-8", 1, '/', ':', '.'},
      {"en_US.UTF-8", 0, '/', ':', '.'},
      {"en_DK.UTF-8", 2, '-', ':', ','},
  };
  for (const Case& c : cases) {
    const CountryInfo info = Under(c.locale);
    if (info.dateOrder == -1) GTEST_SKIP() << c.locale << " is not available (see scripts/test)";
    EXPECT_EQ(info.dateOrder, c.order) << c.locale;
    EXPECT_EQ(info.dateSeparator, c.date) << c.locale;
    EXPECT_EQ(info.timeSeparator, c.time) << c.locale;
    EXPECT_EQ(info.decimalSeparator, c.decimal) << c.locale;
  }
}

TEST_F(LocaleTest, PlainLocalesGiveTheDosDefaults) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    const CountryInfo info = Under(name);
    ASSERT_NE(info.dateOrder, -1) << name;
    EXPECT_EQ(info.dateOrder, 0) << name;
    EXPECT_EQ(info.dateSeparator, '-') << name;
    EXPECT_EQ(info.timeSeparator, ':') << name;
    EXPECT_EQ(info.decimalSeparator, '.') << name;
  }
}

TEST_F(LocaleTest, MixedCategories) {
  if (setlocale(LC_ALL, "C") == nullptr || setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "de_DE.UTF-8 is not available";
  const CountryInfo info = LocaleCountryInfo();
  EXPECT_EQ(info.dateOrder, 0);
  EXPECT_EQ(info.dateSeparator, '-');
  EXPECT_EQ(info.decimalSeparator, ',');
}

}  // namespace
}  // namespace kv
