// The /STATUS report, section by section: the install marker, the journal,
// today's payday, and the files a real run could not write.
#include "status/status.h"

#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "journal/journal_file.h"
#include "options/options.h"
#include "payday/journal_advice.h"
#include "payday/journal_steps.h"
#include "payday/recovery.h"
#include "program_exit.h"
#include "run/file_reports.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

const Text kBulletText(1, kBullet);

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

Text DayText(const Run& run, std::int32_t day) {
  return Text(kWeekdays[Weekday(day) - 1]) + ", " +
         DateDisplayText(run.calendar, DaysToDate(run.calendar, day));
}

void Line(Run& run, int colour, const Text& text) {
  WriteProgressLine(run, colour, kBulletText + " " + text);
}

// The install marker, and the date it holds; else a removal the journal
// records.
void ShowInstall(Run& run, const JournalState& state) {
  if (!IsInstalled(run)) {
    if (state.removed) {
      Text when;
      if (state.removedDate.size() == 8) when += " on " + DateDisplayText(run.calendar, state.removedDate);
      if (!state.removedTime.empty()) when += " at " + TrimLeft(state.removedTime);
      Line(run, 14, "KEL-VORAN was removed from this game" + when + ": the next run installs it again.");
      return;
    }
    Line(run, 14, "KEL-VORAN is not installed in this game: the next run installs it.");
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
  Line(run, 10,
       "KEL-VORAN is installed in this game" +
           (dated ? " since " + DateDisplayText(run.calendar, date) : Text()) + ".");
}

// The journal as found, and the exit code its state implies; the lines of
// the last payday and of what was cut off follow in ShowJournal.
struct StatusLine {
  int colour;
  Text text;
};

int ReadJournalState(Run& run, JournalState& state, std::vector<StatusLine>& lines) {
  std::string why;
  HostResult failure;
  int fd = -1;
  JournalBytes bytes;
  const JournalFound found = ReadJournal(run.game.Dir, fd, state, bytes, why, failure);
  // The cut steps of another game of the same shape, as a real run tells them.
  BatchEntry other;
  const bool otherTraders = found == JournalFound::kFound && state.openSteps &&
                            state.game == GameIdentityOf(run.game) &&
                            OtherGamesBatch(run, ReaderOf(fd, state, bytes, state.openFrom), other);
  if (fd >= 0) CloseHostFile(fd);
  const std::string path = FullHostPath(run.game.DataPath + kJournalName);
  switch (found) {
    case JournalFound::kNone:
      lines.push_back({7, "No payday has been made in this game yet (there is no KELVORAN.JNL)."});
      return 0;
    case JournalFound::kUnreadable:
      lines.push_back({12, "KELVORAN.JNL cannot be read (" + Text(HostErrorText(failure)) +
                               "): no run pays until it can."});
      run.failure = ExplainUnreadable(run, kJournalName, failure);
      return kExitJournalFailed;
    case JournalFound::kDamaged: {
      const std::string what = Failed(failure) ? HostErrorText(failure) : why;
      lines.push_back({12, "KELVORAN.JNL is damaged (" + Text(what) +
                               "): no run pays until it is looked at (see kelvoran(1), JOURNAL AND LOCK)."});
      run.failure = path + ": " + DamagedJournalReason(run, what);
      return kExitJournalDamaged;
    }
    case JournalFound::kNewer:
      lines.push_back({12, "KELVORAN.JNL was written by a newer KEL-VORAN (" + Text(why) +
                               "): no run of this one pays while it is there."});
      run.failure = path + ": " + NewerJournalReason(why);
      return kExitJournalDamaged;
    case JournalFound::kFound: break;
  }
  if (otherTraders) {
    lines.push_back(
        {12,
         "KELVORAN.JNL belongs to another game, with steps cut off there: no run pays until it is "
         "moved away."});
    run.failure = path + ": " + ForeignJournalReason(run, OtherTradersOf(other));
    return kExitJournalDamaged;
  }
  const bool ours = state.game == GameIdentityOf(run.game);
  if (!ours) {
    lines.push_back(
        {12, "KELVORAN.JNL belongs to another game" +
                 Text(state.openSteps ? ", with steps cut off there: no run pays until it is moved away."
                                      : ": its last payday is not counted here.")});
    if (state.openSteps) {
      run.failure =
          path + ": " + ForeignJournalReason(run, OtherGameOf(state.game, GameIdentityOf(run.game)));
      return kExitJournalDamaged;
    }
    state.lastPaydayKnown = false;
    state.removed = false;
  }
  if (state.lastPaydayKnown)
    lines.push_back({10, "The last payday was made on " + DayText(run, state.lastPaydayDay) + ", at " +
                             TrimLeft(TimeText(run.calendar, kStampFlags, state.lastPaydayClock)) + "."});
  else if (ours)
    lines.push_back({7, "No payday has been completed in this game yet."});
  if (ours && state.openSteps)
    lines.push_back({12, "A run was cut off in this game: the next run completes what it began."});
  return 0;
}

// Today under the options given, and the next payday when today is none.
void ShowPayday(Run& run, const JournalState& state) {
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  const Text days = PayDaysOf(run.params);
  const bool chance = days.find('R') != Text::npos;
  // A payday by its weekday; the even chance of R is told apart.
  const auto isPayday = [&days](std::int32_t day) {
    return PayDayByRule(days, Weekday(day), [] { return 100; });
  };
  if (isPayday(today)) {
    const bool made = PaydayMade(state, today);
    Line(run, 10,
         "Today, " + DayText(run, today) + ", is a payday" +
             Text(made ? ", and its payday was made already." : "."));
    return;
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
  Line(run, 7, line);
}

// Each file a real run writes, where it cannot.
void ShowFiles(Run& run) {
  struct Need {
    const HostDir* dir;
    Text name;
  };
  std::vector<Need> needs = {{&run.game.Dir, "TWCFIG.DAT"},    {&run.game.Dir, "TWUSER.DAT"},
                             {&run.game.Dir, "TWSMF.DAT"},     {&run.game.Dir, "TWOPENG.DAT"},
                             {&run.game.Dir, kNewJournalName}, {&run.currentDir, kNewInstallMarker}};
  if (ParamSlot(run.params, "LOG") != 0) needs.push_back({&run.currentDir, kRunLogName});
  bool any = false;
  for (const Need& need : needs) {
    const HostResult access = CheckAccess(*need.dir, need.name, true);
    if (!Failed(access)) continue;
    any = true;
    // The temporary names stand for what is made through them.
    Text shown = need.name;
    if (shown == kNewJournalName) shown = kJournalName;
    if (shown == kNewInstallMarker) shown = kInstallMarker;
    Line(run, 12, "A real run could not write " + shown + ": " + HostErrorText(access) + ".");
  }
  if (!any) Line(run, 10, "Every file a real run writes can be written.");
}

// Whether another run, or the game, holds the files a real run writes: the
// locks another run holds against the game are that run's, not the game's.
void ShowInUse(Run& run) {
  if (GameInUse(run.game)) {
    Line(run, 14, "A KEL-VORAN run is using this game right now.");
    return;
  }
  std::vector<Text> held;
  for (const GameFile* file : {&run.game.ConfigFile, &run.game.Traders, &run.game.Messages, &run.game.Log}) {
    RangeProbe holder;
    if (file->fd >= 0 && !Failed(ProbeGameHold(*file, holder)) && holder.holder != RangeHolder::kNone)
      held.push_back(file->fileName);
  }
  if (held.empty()) return;
  Line(run, 14,
       ListText(held, "and") + (held.size() == 1 ? " is" : " are") +
           " in use by the game: a real run would not pay now.");
}

}  // namespace

void ShowStatus(Run& run) {
  ShowInUse(run);
  JournalState state;
  std::vector<StatusLine> journal;
  const int code = ReadJournalState(run, state, journal);
  ShowInstall(run, state);
  for (const StatusLine& line : journal) Line(run, line.colour, line.text);
  ShowPayday(run, state);
  ShowFiles(run);
  CloseGameFiles(run);
  throw ProgramExit{code, ""};
}

}  // namespace kv
