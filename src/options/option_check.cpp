// The check of the command line: each word taken apart, near misses by edit
// distance, values run into names, and other programs' habits.
#include "options/option_check.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "options/option_table.h"
#include "params/params.h"

namespace kv {
namespace {

// Words that habits from other programs bring, and what this one offers for
// them. A one-letter habit counts after "-" only: "/N" is a near miss of NG
// and NE.
struct Habit {
  const char* key;
  const char* suggestion;
};
constexpr Habit kHabits[] = {
    {"N", "/PREVIEW"},  {"DRY-RUN", "/PREVIEW"},  {"DRYRUN", "/PREVIEW"},
    {"V", "--version"}, {"VERSION", "--version"},
};
constexpr const char* kDoubleDashNames[] = {"HELP", "VERSION", "QUIET"};

// The weekdays by their digit less one: 1 is Sunday.
constexpr const char* kDayNames[] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                     "THURSDAY", "FRIDAY", "SATURDAY"};
constexpr int kDaysInWeek = 7;
// More readings of a DAY value than this make no suggestion.
constexpr std::size_t kMostDayReadings = 3;
// Separators that group a number's digits by three: 1,500 1.500 1_500 1'500.
constexpr char kDigitGroupSeparators[] = ",._'";
constexpr std::size_t kDigitGroup = 3;
// Digits a suggested number may have before it cannot be a 32-bit one.
constexpr std::size_t kMostSuggestedDigits = 12;
// Decimals a fraction before "k" or "M" may have: a million's six.
constexpr std::size_t kMostFractionDigits = 6;

// A command-line word taken apart: its prefix ("", "/", "-" or "--"), its
// name upper-cased, and what follows the first ":" as typed.
struct Word {
  Text prefix;
  Text typed;  // the word after its prefix
  Text key;
  Text value;
};

Word TakeApart(const Text& word) {
  Word w;
  std::size_t start = 0;
  if (word.rfind("--", 0) == 0)
    start = 2;
  else if (!word.empty() && (word[0] == '/' || word[0] == '-'))
    start = 1;
  w.prefix = word.substr(0, start);
  w.typed = word.substr(start);
  const std::size_t colon = w.typed.find(kParamSeparator);
  w.key = UpperAscii(w.typed.substr(0, colon));
  if (colon != Text::npos) w.value = w.typed.substr(colon + 1);
  return w;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A DAY value that holds a letter other than R, the even-chance rule: day
// names, which the rule would read as R (FRIDAY holds an R) or not at all.
bool HoldsLetterBesidesR(const Text& value) {
  return std::any_of(value.begin(), value.end(), [](char c) { return IsLetter(c) && c != 'R' && c != 'r'; });
}

// How a value of the option begins, enough to tell a value that was meant:
// a number's digit (after its sign or "$"), the weekday digits and R, or a
// path: any word but one that starts as an option does (a "-", or a "/"
// with no other separator after it, as in /LOG).
bool LooksLikeValue(OptionValue kind, const Text& text) {
  if (text.empty()) return false;
  if (kind == OptionValue::kDays) return UpperAscii(text).find_first_not_of("1234567R") == Text::npos;
  if (kind == OptionValue::kPath)
    return text[0] != '-' && (text[0] != '/' || text.find_first_of("/\\", 1) != Text::npos);
  if (kind != OptionValue::kNumber) return false;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i < text.size() && text[i] == '$') return i + 1 < text.size() && IsHexDigit(text[i + 1]);
  return i < text.size() && IsDigit(text[i]);
}

bool TakesValue(const OptionRow& option) { return option.value != OptionValue::kNone; }

Text Suggested(const OptionRow& option, const Text& value) {
  Text s = Text("/") + option.name;
  if (TakesValue(option) && !value.empty()) s += ":" + value;
  return s;
}

// The weekdays (1 to 7) a word of letters (upper case) names: a day's name,
// its plural, or its beginning.
std::vector<int> DaysNamed(const Text& letters) {
  std::vector<int> days;
  for (int day = 1; day <= kDaysInWeek; ++day) {
    const Text name = kDayNames[day - 1];
    if ((letters.size() <= name.size() && name.compare(0, letters.size(), letters) == 0) ||
        letters == name + "S")
      days.push_back(day);
  }
  return days;
}

// One day of a DAY value's reading: the weekdays it may be, and whether a
// "-" before it makes it the end of a range that began with the day before.
struct DayItem {
  std::vector<int> days;
  bool rangeEnd = false;
};

// The value's decimal digits with thousands separators, or a whole number or
// decimal fraction before "k" or "M", as a whole number; false for anything
// else.
bool WholeNumberOf(std::string_view text, std::int64_t& number) {
  std::uint64_t times = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) times = 1000;
  if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) times = 1000000;
  std::string digits;
  std::uint64_t fraction = 0, below = 1;  // the fraction is fraction / below
  if (times > 1) {
    text.remove_suffix(1);
    const std::size_t point = text.find('.');
    digits = text.substr(0, point);
    if (point != std::string_view::npos) {
      const std::string_view decimals = text.substr(point + 1);
      if (decimals.empty() || decimals.size() > kMostFractionDigits ||
          !ReadDigits(decimals, 10, UINT64_MAX, fraction))
        return false;
      for (std::size_t i = 0; i < decimals.size(); ++i) below *= 10;
      if (fraction * times % below != 0) return false;  // no whole number
    }
  } else if (const std::size_t at = text.find_first_of(kDigitGroupSeparators); at != std::string_view::npos) {
    // Groups of three after the first of one to three, one separator.
    const char separator = text[at];
    std::size_t start = 0;
    while (true) {
      const std::size_t end = text.find(separator, start);
      const std::string_view group = text.substr(start, end - start);
      const bool first = start == 0;
      if (group.empty() || group.size() > kDigitGroup || (!first && group.size() != kDigitGroup))
        return false;
      digits += group;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  } else {
    digits = text;
  }
  std::uint64_t whole = 0;
  if (digits.size() > kMostSuggestedDigits || !ReadDigits(digits, 10, UINT64_MAX, whole)) return false;
  number = static_cast<std::int64_t>(whole * times + fraction * times / below);
  return true;
}

}  // namespace

std::vector<std::string> DaySuggestions(const Text& value) {
  const Text upper = UpperAscii(value);
  std::vector<DayItem> items;
  bool rule = false, dash = false;
  for (std::size_t i = 0; i < upper.size();) {
    const char c = upper[i];
    if (IsLetter(c)) {
      std::size_t end = i;
      while (end < upper.size() && IsLetter(upper[end])) ++end;
      const Text letters = upper.substr(i, end - i);
      i = end;
      if (letters == "R") {
        rule = true;
        continue;
      }
      const std::vector<int> days = DaysNamed(letters);
      if (days.empty()) return {};
      items.push_back({days, dash && !items.empty()});
      dash = false;
      continue;
    }
    if (c >= '1' && c <= '7') {
      items.push_back({{c - '0'}, dash && !items.empty()});
      dash = false;
    } else if (c == '-') {
      dash = true;
    }
    ++i;
  }
  std::size_t readings = 1;
  for (const DayItem& item : items)
    if ((readings *= item.days.size()) > kMostDayReadings) return {};
  if (items.empty()) return {};
  std::vector<std::string> suggestions;
  // Each reading takes one of each item's days, in turn.
  for (std::size_t reading = 0; reading < readings; ++reading) {
    bool named[kDaysInWeek + 1] = {};
    std::size_t rest = reading;
    int before = 0;
    for (const DayItem& item : items) {
      const int day = item.days[rest % item.days.size()];
      rest /= item.days.size();
      // A range goes on past Saturday to Sunday: Fri-Mon is 6, 7, 1 and 2.
      if (item.rangeEnd)
        for (int d = before; d != day; d = d % kDaysInWeek + 1) named[d] = true;
      named[day] = true;
      before = day;
    }
    std::string digits;
    for (int day = 1; day <= kDaysInWeek; ++day)
      if (named[day]) digits += static_cast<char>('0' + day);
    if (rule) digits += 'R';
    if (std::find(suggestions.begin(), suggestions.end(), digits) == suggestions.end())
      suggestions.push_back(digits);
  }
  return suggestions;
}

std::string NumberSuggestion(const Text& value) {
  std::string_view text = value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string sign;
  const auto takeSign = [&] {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
    if (text[0] == '-') sign = "-";
    text.remove_prefix(1);
    return true;
  };
  const bool signFirst = takeSign();
  bool hexadecimal = false;
  if (!text.empty() && text[0] == '$') {
    hexadecimal = true;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hexadecimal = true;
    text.remove_prefix(2);
  }
  if (hexadecimal && !signFirst) takeSign();  // "$-10" for -$10
  // Letters that look like digits.
  std::string digits(text);
  for (char& c : digits) {
    if (c == 'O' || c == 'o') c = '0';
    if (c == 'l' || c == 'I') c = '1';
  }
  std::string suggestion;
  if (hexadecimal) {
    suggestion = sign + "$" + digits;
  } else {
    std::int64_t number = 0;
    if (!WholeNumberOf(digits, number)) return {};
    suggestion = sign + DecimalText(number);
  }
  std::int32_t read = 0;
  return ReadParamNumber(UpperAscii(suggestion), read) ? suggestion : std::string();
}

std::string Alternatives(const std::vector<std::string>& names) { return ListText(names, "or"); }

namespace {

std::string Quoted(const Text& word) { return "\"" + Printable(word) + "\""; }

std::string DidYouMean(const Text& word, const std::vector<std::string>& suggestions) {
  return "KEL-VORAN: unknown option " + Quoted(word) + ": did you mean " +
         Printable(Alternatives(suggestions)) + "?";
}

std::vector<const char*> NearMissesAmong(const Text& key, std::span<const char* const> names) {
  std::vector<const char*> closest;
  int best = 3;
  if (key.empty()) return closest;
  for (const char* name : names) {
    const Text n = name;
    if (key == n) return {};
    const int limit = n.size() <= 3 ? 1 : 2;
    const int d = EditDistance(key, n);
    // Changing every character is no near miss: "X" is not "H".
    if (d > limit || d >= static_cast<int>(std::max(key.size(), n.size()))) continue;
    if (d < best) closest.clear(), best = d;
    if (d == best) closest.push_back(name);
  }
  return closest;
}

std::vector<const char*> OptionNames() {
  std::vector<const char*> names;
  for (const OptionRow& option : Options()) names.push_back(option.name);
  return names;
}

// The name of a value option with its value run into it (GB5000, DAY6),
// the longest name first; null when there is none.
const OptionRow* RunInOption(const Word& w) {
  const OptionRow* found = nullptr;
  for (const OptionRow& option : Options()) {
    const Text name = option.name;
    if (w.key.size() <= name.size() || w.key.compare(0, name.size(), name) != 0) continue;
    if (!LooksLikeValue(option.value, w.typed.substr(name.size()))) continue;
    if (found == nullptr || name.size() > Text(found->name).size()) found = &option;
  }
  return found;
}

// The suggestions for a word of one "/" or "-" or none; empty when the word
// is an option or plainly none.
std::vector<std::string> SuggestionsFor(const Word& w) {
  if (w.key.empty() || FindOption(w.key) != nullptr) return {};
  for (const Habit& habit : kHabits)
    if (w.key == habit.key && (Text(habit.key).size() > 1 || w.prefix == "-")) return {habit.suggestion};
  // "=" for ":", as other programs write it: /GB=5000.
  const std::size_t equals = w.typed.find('=');
  if (equals != Text::npos && equals < w.key.size()) {
    if (const OptionRow* option = FindOption(w.key.substr(0, equals)))
      return {Suggested(*option, w.typed.substr(equals + 1))};
  }
  if (const OptionRow* option = RunInOption(w))
    return {Suggested(*option, w.typed.substr(Text(option->name).size()))};
  std::vector<std::string> suggestions;
  for (const char* name : NearMissesAmong(w.key, OptionNames()))
    suggestions.push_back(Suggested(*FindOption(name), w.value));
  return suggestions;
}

// The line for a word that names no option and is near none.
std::string NoOptionLine(const Text& word) {
  return "KEL-VORAN: unknown option " + Quoted(word) +
         ": options are written /NAME or /NAME:VALUE, as in /GAR:1500 (see kelvoran --help)";
}

// A value of an option that the run would read otherwise than meant: a
// number's that ParamNumber does not read (it would count as 0), a DAY
// value holding a letter other than R. Empty for a value that may run; an
// empty value keeps its meaning, with a warning.
std::string ValueMistake(const Text& word, const Word& w, const OptionRow& option) {
  const ParamEntry entry = SplitParameter(word);  // the value as the run reads it
  if (entry.Value.empty()) return {};
  const Text typed = Cut(w.value, kParamTextLength);
  std::vector<std::string> suggestions;
  std::string why;
  if (option.value == OptionValue::kNumber) {
    std::int32_t number = 0;
    if (ReadParamNumber(entry.Value, number)) return {};
    if (ParamNumberOutOfRange(entry.Value)) {
      why = entry.Value + " is outside the signed 32-bit range (" + option.name + " is " +
            GroupedNumber(option.low, 0, 0) + " to " + GroupedNumber(option.high, 0, 0) + ")";
    } else {
      if (const std::string meant = NumberSuggestion(typed); !meant.empty())
        suggestions.push_back(Suggested(option, meant));
      why = "a number is written with decimal digits, or $ and hexadecimal digits, after an optional sign";
    }
  } else if (option.value == OptionValue::kDays) {
    if (!HoldsLetterBesidesR(entry.Value)) return {};
    for (const std::string& days : DaySuggestions(entry.Value))
      suggestions.push_back(Suggested(option, days));
    why = "the paydays are the weekday digits 1 (Sunday) to 7 (Saturday), and R for an even chance";
  } else {
    return {};
  }
  const std::string line = "KEL-VORAN: mistaken value " + Quoted(word) + ": ";
  if (!suggestions.empty()) return line + "did you mean " + Printable(Alternatives(suggestions)) + "?";
  return line + Printable(why);
}

// A "--" word other than --help, --version and --quiet.
std::string DoubleDashMistake(const Text& word, const Word& w) {
  const std::size_t end = w.key.find('=');
  const Text key = w.key.substr(0, end);
  const Text value = end == Text::npos ? w.value : w.typed.substr(end + 1);
  std::vector<std::string> suggestions;
  const auto doubleDash = [](const Text& name) {
    if (name == "VERSION") return std::string("--version");
    return std::string(name == "QUIET" || name == "Q" ? "--quiet" : "--help");
  };
  if (key == "HELP" || key == "VERSION" || key == "H" || key == "?" || key == "QUIET" || key == "Q") {
    suggestions.push_back(doubleDash(key));
  } else if (const auto habit = std::find_if(std::begin(kHabits), std::end(kHabits),
                                             [&](const Habit& h) { return key == h.key; });
             habit != std::end(kHabits)) {
    suggestions.push_back(habit->suggestion);
  } else if (const OptionRow* option = FindOption(key)) {
    suggestions.push_back(Suggested(*option, value));
  } else {
    for (const char* name : NearMissesAmong(key, kDoubleDashNames)) suggestions.push_back(doubleDash(name));
    for (const char* name : NearMissesAmong(key, OptionNames())) {
      const Text n = name;
      const std::string s = n == "HELP" || n == "QUIET" ? doubleDash(n) : Suggested(*FindOption(name), value);
      if (std::find(suggestions.begin(), suggestions.end(), s) == suggestions.end()) suggestions.push_back(s);
    }
  }
  if (!suggestions.empty()) return DidYouMean(word, suggestions);
  return NoOptionLine(word);
}

}  // namespace

int EditDistance(const Text& a, const Text& b) {
  // The optimal string alignment distance, by rows of the usual table.
  const std::size_t n = b.size();
  std::vector<int> before(n + 1), previous(n + 1), current(n + 1);
  for (std::size_t j = 0; j <= n; ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[n];
}

std::vector<const char*> NearMisses(const Text& key) { return NearMissesAmong(key, OptionNames()); }

std::vector<std::string> OptionSuggestions(const Text& word) {
  const Word w = TakeApart(word);
  return w.prefix == "--" ? std::vector<std::string>{} : SuggestionsFor(w);
}

std::vector<std::string> CommandLineMistakes(const std::vector<Text>& words) {
  std::vector<std::string> mistakes;
  const auto file = std::find_if(words.begin(), words.end(),
                                 [](const Text& word) { return word.find(kParamFileMarker) != Text::npos; });
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Text& word = words[i];
    if (word.find(kParamFileMarker) != Text::npos) continue;  // a parameter file, read later
    if (word == "--help" || word == "--version" || word == kQuietLongWord) continue;
    const Word w = TakeApart(word);
    if (w.prefix == "--") {
      mistakes.push_back(DoubleDashMistake(word, w));
      continue;
    }
    const OptionRow* option = FindOption(w.key);
    if (option != nullptr && file != words.end() && option->writesNothing) {
      mistakes.push_back("KEL-VORAN: " + Quoted(word) + " would be ignored beside the parameter file " +
                         Quoted(*file) + ", and the run would pay: give it in the file");
      continue;
    }
    // A value given as the next word: /GB 5000.
    if (option != nullptr && w.value.empty() && i + 1 < words.size() &&
        words[i + 1].find(kParamFileMarker) == Text::npos && LooksLikeValue(option->value, words[i + 1])) {
      mistakes.push_back("KEL-VORAN: " + Quoted(word) + " and " + Quoted(words[i + 1]) +
                         " are two words: did you mean " + Printable(Suggested(*option, words[i + 1])) + "?");
      ++i;
      continue;
    }
    if (option != nullptr) {
      if (const std::string mistake = ValueMistake(word, w, *option); !mistake.empty())
        mistakes.push_back(mistake);
      continue;
    }
    const std::vector<std::string> suggestions = OptionSuggestions(word);
    if (!suggestions.empty())
      mistakes.push_back(DidYouMean(word, suggestions));
    else if (w.prefix == "-")
      // A word of one "-" is meant as an option, as other programs have
      // theirs: one that names none is no word to pass over.
      mistakes.push_back(NoOptionLine(word));
  }
  return mistakes;
}

}  // namespace kv
