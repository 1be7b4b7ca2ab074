// libFuzzer target: arbitrary bytes as a parameter file. The file's lines,
// each line split into key and value, the table filled from them, every
// lookup the run makes, and what a mistaken value is said to have meant;
// each result is checked against what the parameter reading promises.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/option_check.h"
#include "params/params.h"

namespace {

// The names the run looks up.
constexpr const char* kNames[] = {"DAY", "GAR", "GER",  "GB", "GA",     "GE",    "EAR", "EER",
                                  "EB",  "EA",  "EE",   "NG", "NE",     "DP",    "LOG", "REMOVE",
                                  "?",   "H",   "HELP", "K",  "NOIDLE", "QUIET", "Q",   ""};

// abort makes libFuzzer report a crash and keep the input; unlike assert, it also works in builds
// with NDEBUG.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_params: %s\n", what);
  std::abort();
}

bool HasLowerCase(const kv::Text& s) {
  for (const char c : s)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The number a value text holds, read here a second way: blanks in front, an
// optional sign, an optional "$" for hexadecimal, then digits only, within
// 32 bits.
bool ReferenceNumber(const kv::Text& value, std::int32_t& number) {
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int base = 10;
  if (i < value.size() && value[i] == '$') {
    base = 16;
    ++i;
  }
  const std::string digits = value.substr(i);
  // Refuses an empty text and a sign or "$" alone, which strtoull below would read as 0.
  if (digits.empty()) return false;
  // Checked before the conversion because strtoull itself takes blanks, signs and a "0x" prefix,
  // and stops at the first character it can't use: "12A" would pass as 12.
  for (const char c : digits)
    if (!IsDigitOf(c, base)) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
  // The negative side reaches one further: "-2147483648" and "-$80000000" are taken, "2147483648"
  // and "$80000000" are not. The negation below is done in 64 bits for that one value.
  if (errno == ERANGE || magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return false;
  number = static_cast<std::int32_t>(negative ? -static_cast<long long>(magnitude)
                                              : static_cast<long long>(magnitude));
  return true;
}

void CheckLookups(const kv::ParameterTable& table, const kv::Text& name) {
  const std::uint8_t slot = kv::ParamSlot(table, name);
  // Slots count from 1 and 0 means not found, hence the <= here and the - 1 where a slot indexes
  // the entries.
  Require(slot <= kv::kParamEntries, "slot past the table");
  Require(kv::ParamExists(table, name) == (slot != 0), "ParamExists differs from ParamSlot");
  const kv::Text text = kv::ParamText(table, name);
  Require(slot != 0 || text.empty(), "a text for a name that is not there");
  if (slot != 0) Require(text == table.entries[slot - 1].Value, "text of another entry");
  std::int32_t expected = 0;
  const bool isNumber = ReferenceNumber(text, expected);
  std::int32_t number = 0;
  Require(kv::ReadParamNumber(text, number) == isNumber, "number read differently");
  // A name that isn't there has an empty text, which ReferenceNumber refuses, so it must give 0
  // just as a text such as "12A" does.
  Require(kv::ParamNumber(table, name) == (isNumber ? expected : 0), "wrong number");
}

// What a value was likely meant as: a number that reads as one, and DAY
// values of weekday digits in order, each once, and R at most at the end.
void CheckSuggestions(const kv::Text& value) {
  const std::string number = kv::NumberSuggestion(value);
  std::int32_t read = 0;
  Require(number.empty() || kv::ReadParamNumber(kv::UpperAscii(number), read), "a suggested number is none");
  for (const std::string& days : kv::DaySuggestions(value)) {
    const std::string digits = !days.empty() && days.back() == 'R' ? days.substr(0, days.size() - 1) : days;
    Require(!digits.empty(), "suggested days without a day");
    for (std::size_t i = 0; i < digits.size(); ++i)
      Require(digits[i] >= '1' && digits[i] <= '7' && (i == 0 || digits[i - 1] < digits[i]),
              "suggested days out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  const std::vector<kv::Text> lines = kv::ParameterFileLines(contents);
  for (const kv::Text& line : lines) {
    Require(line.size() <= kv::kParamLineLength, "line longer than 255");
    Require(line.empty() || line.back() != ' ', "trailing blank kept");
    Require(line.find('\n') == kv::Text::npos, "line end inside a line");
    Require(line.find('\x1A') == kv::Text::npos, "text read past Ctrl-Z");
  }

  kv::ParameterTable table;
  const std::size_t dropped = kv::FillParameterTable(table, lines);
  Require(dropped == (lines.size() > kv::kParamEntries ? lines.size() - kv::kParamEntries : 0),
          "wrong number dropped");
  for (std::size_t i = 0; i < kv::kParamEntries; ++i) {
    const kv::ParamEntry& entry = table.entries[i];
    if (i >= lines.size()) {
      Require(entry.Key.empty() && entry.Value.empty(), "an entry without an item");
      continue;
    }
    const kv::ParamEntry split = kv::SplitParameter(lines[i]);
    Require(entry.Key == split.Key && entry.Value == split.Value, "entry differs from its item");
    Require(entry.Key.size() <= kv::kParamTextLength && entry.Value.size() <= kv::kParamTextLength,
            "key or value longer than 40");
    Require(!HasLowerCase(entry.Key) && !HasLowerCase(entry.Value), "lower case kept");
    Require(entry.Key.find(kv::kParamSeparator) == kv::Text::npos, "separator inside the key");
    // The first entry with a key wins its lookup.
    if (!entry.Key.empty() && entry.Key != "H" && entry.Key != "HELP") {
      const std::uint8_t slot = kv::ParamSlot(table, entry.Key);
      Require(slot != 0 && slot <= i + 1, "an entry's own key not found first");
    }
    CheckLookups(table, entry.Key);
    const std::size_t colon = lines[i].find(kv::kParamSeparator);
    if (colon != kv::Text::npos) CheckSuggestions(lines[i].substr(colon + 1));
  }
  for (const char* name : kNames) CheckLookups(table, name);
  return 0;
}
