// The POSIX side of the locale: the environment's locale taken on, and the
// country settings read from its LC_TIME and LC_NUMERIC.
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "locale/country.h"

namespace kv {
namespace {

bool IsPlainLocale(const char* name) {
  if (name == nullptr) return true;
  const std::string n = name;
  return n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0;
}

}  // namespace

void UseEnvironmentLocale() { setlocale(LC_ALL, ""); }

CountryInfo LocaleCountryInfo() {
  CountryInfo info = DefaultCountryInfo();
  if (!IsPlainLocale(setlocale(LC_TIME, nullptr))) {
    CountryInfo read = info;
    if (ReadDateFormat(nl_langinfo(D_FMT), read)) {
      info.dateOrder = read.dateOrder;
      info.dateSeparator = read.dateSeparator;
    }
    if (ReadTimeFormat(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM), read))
      info.timeSeparator = read.timeSeparator;
  }
  if (!IsPlainLocale(setlocale(LC_NUMERIC, nullptr))) {
    const char* radix = nl_langinfo(RADIXCHAR);
    if (radix != nullptr && std::strlen(radix) == 1) info.decimalSeparator = radix[0];
  }
  return info;
}

}  // namespace kv
