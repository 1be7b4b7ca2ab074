/*
 * Turns the parsed command line into pay rules and carries out the options that act at once.
 * EvaluateOptions works in a fixed order: help comes first and ends the run, then the payday rule,
 * the part switches and the amounts are set, and only then is the log started and the removal
 * done. A parameter that was not given leaves its rule as it stood.
 */
#include "run/options.h"

#include "calendar/calendar.h"
#include "gamedata/game_config.h"
#include "program_exit.h"
#include "run/help_text.h"
#include "run/install.h"
#include "run/run_log.h"

namespace kv {
namespace {

// The pointer to member ties a parameter's name to the rule it sets, so one loop serves the whole
// table.
struct NumericOption {
  const char* name;
  std::int32_t PayRules::*field;
  std::int32_t low, high;
};

constexpr NumericOption kNumericOptions[] = {
    {"GAR", &PayRules::GAR, 1, 2000000}, {"GER", &PayRules::GER, 1, 2000000},
    {"GB", &PayRules::GB, 0, 1000000},   {"GA", &PayRules::GA, 0, 1000},
    {"GE", &PayRules::GE, 0, 1000},      {"EAR", &PayRules::EAR, -2000000, -1},
    {"EER", &PayRules::EER, 1, 2000000}, {"EB", &PayRules::EB, 0, 1000000},
    {"EA", &PayRules::EA, 0, 1000},      {"EE", &PayRules::EE, 0, 1000},
};

// A log that cannot be opened does not end the run: the console says so and the run goes on
// without it.
void StartRunLog(Run& run) {
  if (!OpenRunLog(run.log)) {
    WriteLine(run.console, Text("Unable to create ") + kRunLogName + ".");
    return;
  }
  WriteRunLogLine(run.log, TimeText(run.calendar, kStampFlags, ClockText()) + " - " +
                               GameDateText(run.game, run.calendar));
  WriteRunLogLine(run.log, "");
}

void WaitForKey(Run& run) { run.env.ReadKeyHook(run.env, run.console); }

}  // namespace

std::int16_t TodayWeekday(const Calendar& calendar) {
  return Weekday(DateToDays(calendar, TodayText(calendar)));
}

void ApplyPayOptions(PayRules& rules, const ParameterTable& params) {
  for (const NumericOption& option : kNumericOptions) {
    if (ParamSlot(params, option.name) == 0) continue;
    // Values out of range are pulled to the nearest bound, not refused: GA 5000 becomes 1000, and
    // EAR 50 becomes -1, which keeps that threshold negative. The 64-bit pay formulas rely on
    // these bounds.
    std::int32_t value = ParamNumber(params, option.name);
    if (value > option.high) value = option.high;
    if (value < option.low) value = option.low;
    rules.*option.field = value;
  }
}

void EvaluateOptions(Run& run) {
  const ParameterTable& params = run.params;
  if (ParamExists(params, "?")) ShowHelp(run);
  if (ParamSlot(params, "DAY") != 0) {
    // The function passed in draws a whole number from 1 to 100 from the run's own generator.
    run.rules.PayDay = PayDayByRule(ParamText(params, "DAY"), TodayWeekday(run.calendar), [&run] {
      return std::uniform_int_distribution<int>(0, 99)(run.random) + 1;
    });
  }
  if (ParamSlot(params, "NG") != 0) run.rules.NG = true;
  if (ParamSlot(params, "NE") != 0) run.rules.NE = true;
  ApplyPayOptions(run.rules, params);
  if (ParamSlot(params, "LOG") != 0) StartRunLog(run);
  if (ParamSlot(params, "REMOVE") != 0) RemoveFromGame(run);
}

// Never returns. The wait comes before each page but the first, so the last page ends without a
// key press, and the empty error makes main print nothing and exit with 0.
void ShowHelp(Run& run) {
  const auto& pages = HelpPages();
  for (std::size_t page = 0; page < pages.size(); ++page) {
    if (page > 0) {
      WaitForKey(run);
      ClearWindow(run.console);
      ShowBanner(run);
    }
    SetForeground(run.console, 7);
    for (const std::string& line : pages[page]) WriteLine(run.console, line);
  }
  throw ProgramExit{0, ""};
}

}  // namespace kv
