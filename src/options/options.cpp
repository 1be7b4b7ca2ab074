// What the options decide: the DAY rule, the pay options clamped, and the
// warnings about options.
#include "options/options.h"

#include <algorithm>

#include "calendar/calendar.h"
#include "options/option_check.h"
#include "options/option_table.h"

namespace kv {
namespace {

std::string Quoted(const Text& word) { return "\"" + word + "\""; }

// An entry's value as it was written, before it was upper-cased (and cut).
Text ValueAsGiven(const ParamEntry& entry) {
  const std::size_t colon = entry.word.find(kParamSeparator);
  return colon == Text::npos ? Text() : entry.word.substr(colon + 1);
}

}  // namespace

std::int16_t TodayWeekday(const Calendar& calendar) {
  return Weekday(DateToDays(calendar, TodayText(calendar)));
}

void ApplyPayOptions(PayRules& rules, const ParameterTable& params) {
  for (const OptionRow& option : Options()) {
    if (option.field == nullptr || ParamSlot(params, option.name) == 0) continue;
    std::int32_t value = ParamNumber(params, option.name);
    if (value > option.high) value = option.high;
    if (value < option.low) value = option.low;
    rules.*option.field = value;
  }
}

namespace {

// The number a pay option's value reads as, before its clamp: 0 for one
// that is none.
std::int32_t NumberRead(const Text& value) {
  std::int32_t number = 0;
  return ReadParamNumber(value, number) ? number : 0;
}

// A later entry of an option that holds another value than the first one,
// which alone counts: another number, another DAY or path (a flag means the
// same whatever follows it).
bool ValueDiffers(const OptionRow& option, const ParamEntry& first, const ParamEntry& later) {
  if (option.value == OptionValue::kNone) return false;
  if (option.value == OptionValue::kNumber) return NumberRead(first.Value) != NumberRead(later.Value);
  return first.Value != later.Value;
}

// What a warning adds where a hint of what was meant is found.
Text MeantHint(const OptionRow& option, const std::vector<std::string>& values) {
  if (values.empty()) return "";
  std::vector<std::string> meant;
  for (const std::string& value : values) meant.push_back(Text("/") + option.name + ":" + value);
  return " (did you mean " + Alternatives(meant) + "?)";
}

// The warnings about a pay option's value: none, not a number, outside the
// signed 32-bit range, or clamped to its range.
void WarnAboutNumber(const OptionRow& option, const ParamEntry& entry, Warnings& warnings) {
  std::int32_t value = 0;
  if (ReadParamNumber(entry.Value, value)) {
    const std::int32_t used = std::clamp(value, option.low, option.high);
    if (used != value)
      Warn(warnings, Quoted(entry.word) + ": " + entry.Value + " is outside " + option.name + "'s range of " +
                         GroupedNumber(option.low, 0, 0) + " to " + GroupedNumber(option.high, 0, 0) + "; " +
                         option.name + " is " + DecimalText(used));
    return;
  }
  const std::int32_t used = std::clamp<std::int32_t>(0, option.low, option.high);
  Text why = ": " + Quoted(entry.Value) + " is not a number";
  if (entry.Value.empty())
    why = " has no value";
  else if (ParamNumberOutOfRange(entry.Value))
    why = ": " + entry.Value + " is outside the signed 32-bit range, so it counts as 0";
  std::vector<std::string> meant;
  if (const std::string number = NumberSuggestion(ValueAsGiven(entry)); !number.empty())
    meant.push_back(number);
  Warn(warnings,
       Quoted(entry.word) + why + "; " + option.name + " is " + DecimalText(used) + MeantHint(option, meant));
}

}  // namespace

void WarnAboutOptions(const ParameterTable& params, Warnings& warnings) {
  for (std::size_t i = 0; i < kParamEntries; ++i) {
    const ParamEntry& entry = params.entries[i];
    if (entry.Key.empty()) continue;  // an empty line, or "/" alone
    const OptionRow* option = FindOption(entry.Key);
    // A flag's value is never read, wherever the flag stands (the input
    // switches have a warning of their own).
    if (option != nullptr && option->value == OptionValue::kNone && !entry.Value.empty() &&
        !IsInputSwitchKey(entry.Key))
      Warn(warnings, Quoted(entry.word) + ": " + option->name + " takes no value, so " +
                         Quoted(ValueAsGiven(entry)) + " is ignored");
    // Only the first entry of a name counts; a later one is never looked up.
    if (const std::uint8_t first = ParamSlot(params, entry.Key); first != i + 1) {
      const ParamEntry& counted = params.entries[first - 1];
      if (option != nullptr && ValueDiffers(*option, counted, entry))
        Warn(warnings, Quoted(entry.word) + " is ignored: " + option->name + " is given before, as " +
                           Quoted(counted.word) + ", and the first one counts");
      continue;
    }
    if (option != nullptr && option->field != nullptr) {
      WarnAboutNumber(*option, entry, warnings);
    } else if (entry.Key == "DAY") {
      if (entry.Value.find_first_not_of("1234567R") != Text::npos)
        Warn(warnings, Quoted(entry.word) +
                           ": only the weekday digits 1 to 7 and R count; the rest is ignored" +
                           MeantHint(*option, DaySuggestions(entry.Value)));
    } else if (IsInputSwitchKey(entry.Key)) {
      // The switches work on the command line only, written exactly /K or -K
      // (/NOIDLE or -NOIDLE).
      const bool works = !params.fromFile && IsInputSwitchWord(entry.word);
      if (!works)
        Warn(warnings, Quoted(entry.word) + " has no effect: the switch works as /" + entry.Key +
                           " on the command line only");
    } else if (option == nullptr) {
      // A parameter file's near misses are warned about only, so that old
      // files keep working; the hint tells what was likely meant.
      const std::vector<std::string> meant = OptionSuggestions(entry.word);
      Warn(warnings, Quoted(entry.word) + " is no option of KEL-VORAN; it is ignored" +
                         (meant.empty() ? "" : " (did you mean " + Alternatives(meant) + "?)"));
    }
  }
  if (ParamSlot(params, "STATUS") != 0 && ParamSlot(params, "PREVIEW") != 0)
    Warn(warnings, "/STATUS is ignored beside /PREVIEW: the run is a preview");
}

Text PayDaysOf(const ParameterTable& params) {
  return ParamSlot(params, "DAY") != 0 ? ParamText(params, "DAY") : Text("6");
}

PayRules PayRulesOf(const ParameterTable& params) {
  PayRules rules;
  rules.NG = ParamSlot(params, "NG") != 0;
  rules.NE = ParamSlot(params, "NE") != 0;
  ApplyPayOptions(rules, params);
  return rules;
}

}  // namespace kv
