// The check of the command line: each word taken apart, near misses by edit
// distance, values run into names, and other programs' habits.
#include "options/option_check.h"

#include <algorithm>
#include <span>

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
constexpr const char* kDoubleDashNames[] = {"HELP", "VERSION"};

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

}  // namespace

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

// A "--" word other than --help and --version.
std::string DoubleDashMistake(const Text& word, const Word& w) {
  const std::size_t end = w.key.find('=');
  const Text key = w.key.substr(0, end);
  const Text value = end == Text::npos ? w.value : w.typed.substr(end + 1);
  std::vector<std::string> suggestions;
  const auto doubleDash = [](const Text& name) {
    return "--" + std::string(name == "VERSION" ? "version" : "help");
  };
  if (key == "HELP" || key == "VERSION" || key == "H" || key == "?") {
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
      const std::string s = Text(name) == "HELP" ? "--help" : Suggested(*FindOption(name), value);
      if (std::find(suggestions.begin(), suggestions.end(), s) == suggestions.end()) suggestions.push_back(s);
    }
  }
  if (!suggestions.empty()) return DidYouMean(word, suggestions);
  return "KEL-VORAN: unknown option " + Quoted(word) +
         ": options are written /NAME or /NAME:VALUE, as in /GAR:1500 (see kelvoran --help)";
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
    if (word == "--help" || word == "--version") continue;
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
    const std::vector<std::string> suggestions = OptionSuggestions(word);
    if (!suggestions.empty()) mistakes.push_back(DidYouMean(word, suggestions));
  }
  return mistakes;
}

}  // namespace kv
