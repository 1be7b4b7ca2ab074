// The rows of the option table, in the order of the usage text.
#include "options/option_table.h"

namespace kv {
namespace {

// Builds the option rows at compile time and hands them out in two ways: Options() gives the whole
// table to walk, and FindOption() gives the row of one key. The small builders fill in what an
// option needs and leave the rest at OptionRow's defaults. A non-null field marks a pay option:
// ApplyPayOptions skips the other rows, clamps the value to low and high, and stores it through
// that member pointer. Both functions refer to the same static array, so rows stay valid for the
// whole run and are not the caller's to free.
constexpr OptionRow Flag(const char* name, const char* usage) { return {.name = name, .usage = usage}; }

// A flag that asks for a run that pays nothing.
constexpr OptionRow WritesNothingFlag(const char* name, const char* shownAs, const char* usage) {
  // H and HELP pass null for both texts: they need rows so that FindOption knows the names, while
  // the row of "?" shows them.
  return {.name = name, .writesNothing = true, .shownAs = shownAs, .usage = usage};
}

// A pay option, clamped to its setting's range.
constexpr OptionRow Number(const char* name, std::int32_t PayRules::*field, const char* usage) {
  // PayRangeOf gives 0 to 1000 for a field it does not name, so a new pay field with another range
  // needs its case there first.
  const PayRange range = PayRangeOf(field);
  // Designated initializers must keep the order in which OptionRow declares its members.
  return {.name = name,
          .value = OptionValue::kNumber,
          .field = field,
          .low = range.low,
          .high = range.high,
          .usage = usage};
}

// The field stays null, so no number is ever stored for such a row; ValueDiffers compares repeated
// values of it as text.
constexpr OptionRow Valued(const char* name, OptionValue value, const char* shownAs, const char* usage) {
  return {.name = name, .value = value, .shownAs = shownAs, .usage = usage};
}

// In the order of the usage text.
constexpr OptionRow kOptions[] = {
    Valued("DAY", OptionValue::kDays, "/DAY:days",
           "paydays: the weekday digits 1 (Sunday) to 7 (Saturday), and R\n"
           "for an even chance on any day (default 6, Fridays)"),
    Number("GAR", &PayRules::GAR, "alignment a good trader needs at least"),
    Number("GER", &PayRules::GER, "experience a good trader needs at least"),
    Number("GB", &PayRules::GB, "base pay of a good trader"),
    Number("GA", &PayRules::GA, "credits per alignment point above GAR"),
    Number("GE", &PayRules::GE, "credits per experience point above GER"),
    Number("EAR", &PayRules::EAR, "alignment an evil trader needs at most"),
    Number("EER", &PayRules::EER, "experience an evil trader needs at least"),
    Number("EB", &PayRules::EB, "base pay of an evil trader"),
    Number("EA", &PayRules::EA, "credits per alignment point beyond EAR"),
    Number("EE", &PayRules::EE, "credits per experience point above EER"),
    Flag("NG", "good traders are not paid at all"),
    Flag("NE", "evil traders are not paid at all"),
    Valued("DP", OptionValue::kPath, "/DP:path",
           "the directory of the game's files (default: the current one)"),
    Flag("LOG", "append the run's progress to KELVORAN.LOG"),
    {.name = "QUIET",
     .shownAs = "/QUIET, -q, --quiet",
     .usage = "no trader's line on the console, all else as without it\n"
              "(KELVORAN.LOG keeps them)"},
    Flag("Q", nullptr),  // -q, as other programs write it
    Flag("REMOVE", "remove KEL-VORAN from the game (exit status 125)"),
    Flag("AGAIN", "pay even when today's payday was made already"),
    WritesNothingFlag("PREVIEW", nullptr, "show what the run would do, writing nothing at all"),
    WritesNothingFlag("STATUS", nullptr,
                      "show the game's state: installed since when, the last paydays,\n"
                      "the next one, what would stop a real run now; writes nothing,\n"
                      "and exits with the code that run would end with"),
    WritesNothingFlag("?", "/?, /H, /HELP", "the three help pages, with a key wait between pages"),
    WritesNothingFlag("H", nullptr, nullptr),
    WritesNothingFlag("HELP", nullptr, nullptr),
    Flag("K", "basic key reading (command line only)"),
    Flag("NOIDLE", "no idle wait in a key wait (command line only)"),
};

}  // namespace

// A view, not a copy.
std::span<const OptionRow> Options() { return kOptions; }

// The comparison is exact, so the caller passes a key as SplitParameter leaves it: "GAR" is found,
// "gar" and "/GAR" are not.
const OptionRow* FindOption(const Text& name) {
  for (const OptionRow& option : kOptions)
    if (name == option.name) return &option;
  // WarnAboutOptions takes null as a word that is no option.
  return nullptr;
}

}  // namespace kv
