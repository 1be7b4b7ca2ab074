// The Windows side of the locale: the country settings read from the user's
// locale (GetLocaleInfoEx): its short date and time pictures, turned into the
// strftime formats that the POSIX side reads from LC_TIME, and its decimal
// separator, as the POSIX side reads LC_NUMERIC.
#include <windows.h>

#include <clocale>
#include <string>

#include "locale/country.h"

namespace kv {
namespace {

std::string LocaleText(LCTYPE what) {
  wchar_t buffer[LOCALE_NAME_MAX_LENGTH * 4];
  const int length =
      GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buffer, sizeof buffer / sizeof buffer[0]);
  if (length <= 1) return std::string();
  std::string text;
  for (int i = 0; i + 1 < length; ++i) {
    const wchar_t c = buffer[i];
    text += c < 0x80 ? static_cast<char>(c) : '\x7f';  // a separator outside ASCII cannot be used
  }
  return text;
}

// A Windows picture ("dd.MM.yyyy", "h:mm:ss tt") as a strftime format: each
// run of one picture letter is its field, text in quotes is taken as it is.
std::string PictureAsFormat(const std::string& picture) {
  std::string format;
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '\'') {
      const std::size_t end = picture.find('\'', i + 1);
      const std::string quoted =
          picture.substr(i + 1, (end == std::string::npos ? picture.size() : end) - i - 1);
      for (const char q : quoted) format += q == '%' ? std::string("%%") : std::string(1, q);
      i = end == std::string::npos ? picture.size() : end + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    i += run;
    switch (c) {
      case 'd': format += run <= 2 ? "%d" : run == 3 ? "%a" : "%A"; break;
      case 'M': format += run <= 2 ? "%m" : run == 3 ? "%b" : "%B"; break;
      case 'y': format += run <= 2 ? "%y" : "%Y"; break;
      case 'H': format += "%H"; break;
      case 'h': format += "%I"; break;
      case 'm': format += "%M"; break;
      case 's': format += "%S"; break;
      case 't': format += "%p"; break;
      case 'g': format += "%EC"; break;  // an era, which no DOS date order has
      case '%': format += std::string(run * 2, '%'); break;
      default: format += std::string(run, c);
    }
  }
  return format;
}

}  // namespace

// The C runtime's locale too, for whatever of it the library reads.
void UseEnvironmentLocale() { std::setlocale(LC_ALL, ""); }

CountryInfo LocaleCountryInfo() {
  CountryInfo info = DefaultCountryInfo();
  CountryInfo read = info;
  if (ReadDateFormat(PictureAsFormat(LocaleText(LOCALE_SSHORTDATE)), read)) {
    info.dateOrder = read.dateOrder;
    info.dateSeparator = read.dateSeparator;
  }
  const std::string time = PictureAsFormat(LocaleText(LOCALE_STIMEFORMAT));
  if (ReadTimeFormat(time, time, read)) info.timeSeparator = read.timeSeparator;
  const std::string decimal = LocaleText(LOCALE_SDECIMAL);
  if (decimal.size() == 1 && decimal[0] != '\x7f') info.decimalSeparator = decimal[0];
  return info;
}

}  // namespace kv
