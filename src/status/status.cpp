// The /STATUS report, section by section: the install marker, the journal,
// today's payday, the files a real run could not write and the paydays
// made; and what a real run made now would end with, as its exit code.
#include "status/status.h"

#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "journal/journal_file.h"
#include "options/options.h"
#include "payday/payday.h"
#include "program_exit.h"
#include "recovery/journal_advice.h"
#include "recovery/recovery.h"
#include "run/file_reports.h"
#include "run/journal_steps.h"
#include "runlog/run_log.h"
#include "status/status_checks.h"

namespace kv {
namespace {

// Indexed by Weekday(day) - 1, so the order must stay Sunday first: weekday 2 picks entry 1,
// Monday.
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

Text DayText(const Run& run, std::int32_t day) {
  return Text(kWeekdays[Weekday(day) - 1]) + ", " +
         DateDisplayText(run.calendar, DaysToDate(run.calendar, day));
}

// The install marker, and the date it holds; else a removal the journal
// records.
void ShowInstall(Run& run, const JournalState& state) {
  if (!IsInstalled(run)) {
    if (state.removed) {
      Text when;
      if (state.removedDate.size() == 8) when += " on " + DateDisplayText(run.calendar, state.removedDate);
      if (!state.removedTime.empty()) when += " at " + TrimLeft(state.removedTime);
      WriteStatusLine(run, 14,
                      "KEL-VORAN was removed from this game" + when + ": the next run installs it again.");
      return;
    }
    WriteStatusLine(run, 14, "KEL-VORAN is not installed in this game: the next run installs it.");
    return;
  }
  int fd = -1;
  Text date;
  if (!Failed(OpenInDir(run.currentDir, kInstallMarker, OpenMode::kRead, FileKind::kOwnFile, fd))) {
    char bytes[16];
    std::size_t got = 0;
    ReadSome(fd, bytes, sizeof bytes, got);
    CloseHostFile(fd);
    date = Text(bytes, got);
  }
  const bool dated = date.size() == 8 && date.find_first_not_of("0123456789") == Text::npos;
  WriteStatusLine(run, 10,
                  "KEL-VORAN is installed in this game" +
                      (dated ? " since " + DateDisplayText(run.calendar, date) : Text()) + ".");
}

// The journal as found, the lines it gives (the last payday, and what was cut
// off), the payday cut off among its open steps, and the failure a real run
// would end with there.
struct StatusLine {
  int colour;
  Text text;
};

Verdict ReadJournalState(Run& run, JournalState& state, CutPayday& cut, std::vector<StatusLine>& lines) {
  std::string why;
  HostResult failure;
  int fd = -1;
  JournalBytes bytes;
  const JournalFound found = ReadJournal(run.game.dir, fd, state, bytes, why, failure);
  // The journal as a real run takes it: the cut steps of another game of
  // the same shape are told as it tells them.
  const JournalVerdict verdict = JournalVerdictOf(run, found, state, fd, bytes, why, failure);
  const bool ours = verdict.condition == JournalCondition::kFound;
  if (ours && state.openSteps) cut = CutPaydayOf(ReaderOf(fd, state, bytes, state.openFrom));
  if (fd >= 0) CloseHostFile(fd);
  if (!verdict.statusLine.empty())
    lines.push_back({verdict.condition == JournalCondition::kNone ? 7 : 12, verdict.statusLine});
  if (verdict.exitCode != 0) return Verdict{verdict.exitCode, verdict.reason};
  if (verdict.condition == JournalCondition::kNone) return Verdict{};
  if (verdict.condition == JournalCondition::kAnotherGame) {
    state.lastPaydayKnown = false;
    state.removed = false;
    state.history.clear();
  }
  if (state.lastPaydayKnown)
    lines.push_back({10, "The last payday was made on " + DayText(run, state.lastPaydayDay) + ", at " +
                             TrimLeft(TimeText(run.calendar, kStampFlags, state.lastPaydayClock)) + "."});
  else if (ours)
    lines.push_back({7, "No payday has been completed in this game yet."});
  if (ours && state.openSteps)
    lines.push_back({12, "A run was cut off in this game: the next run completes what it began."});
  return Verdict{};
}

// Today under the options given, and the next payday when today is none:
// true when a real run made now may make a payday (today is a payday, or
// may be one by the even chance of R, and its payday was not made, or
// AGAIN makes it again).
bool ShowPayday(Run& run, const JournalState& state) {
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  const Text days = PayDaysOf(run.params);
  const bool chance = days.find('R') != Text::npos;
  // A payday by its weekday; the even chance of R is told apart.
  const auto isPayday = [&days](std::int32_t day) {
    return PayDayByRule(days, Weekday(day), [] { return 100; });
  };
  const bool made = PaydayMade(state, today) && ParamSlot(run.params, "AGAIN") == 0;
  if (isPayday(today)) {
    WriteStatusLine(run, 10,
                    "Today, " + DayText(run, today) + ", is a payday" +
                        Text(PaydayMade(state, today) ? ", and its payday was made already." : "."));
    return !made;
  }
  std::int32_t next = today + 1;
  while (next <= today + 7 && !isPayday(next)) ++next;
  Text line = "Today, " + DayText(run, today) + ", is not a payday";
  if (chance) line += " but by the even chance of R";
  if (next <= today + 7)
    line += "; the next one is " + DayText(run, next) + ".";
  else
    line += chance ? "; no weekday is a payday but by that chance."
                   : "; no day is a payday under /DAY:" + days + ".";
  WriteStatusLine(run, 7, line);
  return chance && !made;
}

// What the last paydays paid, newest first, as the journal keeps them.
void ShowHistory(Run& run, const JournalState& state) {
  if (state.history.empty()) return;
  const std::size_t n = state.history.size();
  WriteStatusLine(
      run, 7,
      n == 1 ? Text("The last payday paid:")
             : "The last " + DecimalText(static_cast<std::int64_t>(n)) + " paydays paid, the newest first:");
  for (std::size_t i = n; i-- > 0;) {
    const PaydaySummary& s = state.history[i];
    Text line =
        "    " + DayText(run, s.day) + ", " + TrimLeft(TimeText(run.calendar, kStampFlags, s.clock)) + ":";
    bool first = true;
    for (const int side : {0, 1}) {
      if (!s.made[side]) continue;
      const PartSum& p = s.parts[side];
      line += (first ? " " : "; ") + Text(side == 0 ? "Federation " : "Underground ") +
              GroupedNumber(p.traders, 0, 0) + (p.traders == 1 ? " trader, " : " traders, ") +
              GroupedNumber(p.credits, 0, 0) + " credits";
      first = false;
    }
    if (first) line += " no part made (NG and NE)";
    line += s.afterCut ? "; completed after a cut." : ".";
    SetForeground(run.console, 7);
    WriteReportLine(run, line);
  }
}

}  // namespace

void ShowStatus(Run& run) {
  Verdicts verdicts;
  ShowInUse(run, verdicts);
  JournalState state;
  CutPayday cut;
  std::vector<StatusLine> journal;
  const Verdict read = ReadJournalState(run, state, cut, journal);
  Note(verdicts, Stage::kJournalRead, read.code, read.reason);
  ShowInstall(run, state);
  for (const StatusLine& line : journal) WriteStatusLine(run, line.colour, line.text);
  const bool due = ShowPayday(run, state);
  Writes writes;
  writes.marker = !IsInstalled(run) || ParamSlot(run.params, "REMOVE") != 0;
  writes.journal = due || (read.code == 0 && state.openSteps) || writes.marker;
  ShowFiles(run, writes, verdicts);
  if (read.code == 0) CheckPayday(run, due, cut, verdicts);
  ShowHistory(run, state);
  Verdict verdict = FirstFailure(verdicts);
  // A removal that would succeed ends as a removal does.
  if (verdict.code == 0 && ParamSlot(run.params, "REMOVE") != 0) {
    verdict.code = kExitRemoved;
    WriteStatusLine(run, 10,
                    "A real run now would remove KEL-VORAN from this game, and end with exit code 125.");
  } else if (verdict.code != 0) {
    WriteStatusLine(run, 12, "A real run now would end with exit code " + DecimalText(verdict.code) + ".");
  }
  CloseGameFiles(run);
  run.failure = verdict.reason;
  throw ProgramExit{verdict.code, ""};
}

}  // namespace kv
