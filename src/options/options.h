// options/: the run's options: their table, the command line's check, the pay rules, help and usage texts.
//
// What the options decide for a run, as values that the run sequence acts
// on: the DAY rule, the pay rules with their clamps, AGAIN, LOG and REMOVE;
// and the warnings about options that may not do what was meant.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "diagnostics/diagnostics.h"
#include "options/pay_rules.h"
#include "params/params.h"
#include "text/text.h"

namespace kv {

// Whether today (weekday 1 = Sunday to 7 = Saturday) is a payday under a
// DAY value: its digit occurs in the value; an "R" adds an even chance,
// drawn only then by `draw` (1 to 100; 50 or less makes it a payday).
template <class Draw>
bool PayDayByRule(const Text& dayValue, std::int16_t weekday, Draw draw) {
  bool payDay = dayValue.find(IntText(weekday, 1)) != Text::npos;
  if (dayValue.find('R') != Text::npos && draw() <= 50) payDay = true;
  return payDay;
}

// The DAY value of the run: the option's, else Fridays ("6").
Text PayDaysOf(const ParameterTable& params);

// The numeric options in their order, with their clamps.
void ApplyPayOptions(PayRules& rules, const ParameterTable& params);

// The pay rules the options give: NG, NE and the numeric options clamped
// (PayDay is the DAY rule's, left false).
PayRules PayRulesOf(const ParameterTable& params);

// What the options decide for a run: its pay rules, with today a payday or
// not by the DAY rule, and the steps asked for.
struct RunChoices {
  PayRules rules;
  bool again = false;   // AGAIN: pay even when today's payday was made
  bool log = false;     // LOG: the run log is written
  bool remove = false;  // REMOVE: the program is removed from the game
};

// The choices of the options given, on `weekday` (1 = Sunday to 7 =
// Saturday); `draw` as PayDayByRule draws it.
template <class Draw>
RunChoices ChoicesOf(const ParameterTable& params, std::int16_t weekday, Draw draw) {
  RunChoices choices;
  choices.rules = PayRulesOf(params);
  choices.rules.PayDay = PayDayByRule(PayDaysOf(params), weekday, draw);
  choices.again = ParamSlot(params, "AGAIN") != 0;
  choices.log = ParamSlot(params, "LOG") != 0;
  choices.remove = ParamSlot(params, "REMOVE") != 0;
  return choices;
}

// Warnings on standard error for options that may not do what was meant: a
// word that is no option (with what it may have meant), a value that is not
// wholly a number or lies outside the signed 32-bit range (with the number
// it may have meant), a number clamped to its option's range, a DAY value
// with characters other than the weekday digits 1 to 7 and R (with the days
// it may have meant), an option given again with another value (the first
// counts), a value given to an option that takes none, and the input
// switches K and NOIDLE where they take no effect. What the options mean is
// not changed: on the command line, the values that would be read otherwise
// than meant were refused before (CommandLineMistakes).
void WarnAboutOptions(const ParameterTable& params, Warnings& warnings);

// Today's weekday, 1 = Sunday to 7 = Saturday.
std::int16_t TodayWeekday(const Calendar& calendar);

}  // namespace kv
