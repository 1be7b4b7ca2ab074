// locale/: the country settings from the system's locale (date order, separators), code page 437 upper case.
//
// Country settings: the date order and separators, and the upper-case map of
// code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

struct CountryInfo {
  std::int16_t dateOrder = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char decimalSeparator = '.';
  char dateSeparator = '-';
  char timeSeparator = ':';
};

using UpperCaseTable = std::array<std::uint8_t, 256>;

// The DOS United States settings: month-day-year, "-", ":" and ".".
CountryInfo DefaultCountryInfo();

// Reads a date format of the nl_langinfo(D_FMT) kind ("%d.%m.%Y", "%D",
// "%F") into the date order and separator of `info`; false, leaving `info`
// alone, when the format cannot be read.
bool ReadDateFormat(const std::string& format, CountryInfo& info);
// Reads the time separator from a T_FMT kind of format ("%H:%M:%S", "%T",
// "%r" with the T_FMT_AMPM given); false when it cannot be read.
bool ReadTimeFormat(const std::string& format, const std::string& ampmFormat, CountryInfo& info);

// The code page 437 upper-case map: a to z, and each accented small letter to
// its capital where the code page has one, else to the plain capital.
UpperCaseTable Cp437UpperCaseTable();

// The text with every character replaced through the table.
std::string CountryUpperCase(const UpperCaseTable& table, const std::string& text);

// Takes the locale from the environment (LANG, LC_*): setlocale(LC_ALL, "").
void UseEnvironmentLocale();
// CountryInfo of the current locale (after UseEnvironmentLocale); the
// defaults for the C and POSIX locales and for formats that cannot be read.
CountryInfo LocaleCountryInfo();

}  // namespace kv
