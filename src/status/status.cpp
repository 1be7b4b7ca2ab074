// The /STATUS report, section by section: the install marker, the journal,
// today's payday, the files a real run could not write and the paydays
// made; and what a real run made now would end with, as its exit code.
#include "status/status.h"

#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "journal/journal_file.h"
#include "options/options.h"
#include "payday/journal_advice.h"
#include "payday/journal_steps.h"
#include "payday/payday.h"
#include "payday/recovery.h"
#include "program_exit.h"
#include "run/file_reports.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

const Text kBulletText(1, kBullet);

// What a real run made now would end with: the exit code of the first
// failure it would meet, and the line on standard error that says why; 0
// where it would succeed.
struct Verdict {
  int code = 0;
  std::string reason;
};

void Note(Verdict& verdict, int code, const std::string& reason) {
  if (verdict.code != 0 || code == 0) return;
  verdict.code = code;
  verdict.reason = reason;
}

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

Verdict ReadJournalState(Run& run, JournalState& state, std::vector<StatusLine>& lines) {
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
      return Verdict{};
    case JournalFound::kUnreadable:
      lines.push_back({12, "KELVORAN.JNL cannot be read (" + Text(HostErrorText(failure)) +
                               "): no run pays until it can."});
      return Verdict{kExitJournalFailed, ExplainUnreadable(run, kJournalName, failure)};
    case JournalFound::kDamaged: {
      const std::string what = Failed(failure) ? HostErrorText(failure) : why;
      lines.push_back({12, "KELVORAN.JNL is damaged (" + Text(what) +
                               "): no run pays until it is looked at (see kelvoran(1), JOURNAL AND LOCK)."});
      return Verdict{kExitJournalDamaged, path + ": " + DamagedJournalReason(run, what)};
    }
    case JournalFound::kNewer:
      lines.push_back({12, "KELVORAN.JNL was written by a newer KEL-VORAN (" + Text(why) +
                               "): no run of this one pays while it is there."});
      return Verdict{kExitJournalDamaged, path + ": " + NewerJournalReason(why)};
    case JournalFound::kFound: break;
  }
  if (otherTraders) {
    lines.push_back(
        {12,
         "KELVORAN.JNL belongs to another game, with steps cut off there: no run pays until it is "
         "moved away."});
    return Verdict{kExitJournalDamaged, path + ": " + ForeignJournalReason(run, OtherTradersOf(other))};
  }
  const bool ours = state.game == GameIdentityOf(run.game);
  if (!ours) {
    lines.push_back(
        {12, "KELVORAN.JNL belongs to another game" +
                 Text(state.openSteps ? ", with steps cut off there: no run pays until it is moved away."
                                      : ": its last payday is not counted here.")});
    if (state.openSteps)
      return Verdict{
          kExitJournalDamaged,
          path + ": " + ForeignJournalReason(run, OtherGameOf(state.game, GameIdentityOf(run.game)))};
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
    Line(run, 10,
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
  Line(run, 7, line);
  return chance && !made;
}

// What a real run made now writes besides the game files that every run
// opens for writing.
struct Writes {
  bool journal = false;  // it records a step: a payday, a completion, an install or a removal
  bool marker = false;   // it installs or removes the program
};

// Each file a real run writes, where it cannot; the failures that the run
// would end with go in `game` (the game files, which every run opens first)
// and `own` (the program's files, written later).
void ShowFiles(Run& run, const Writes& writes, Verdict& game, Verdict& own) {
  struct Need {
    const HostDir* dir;
    Text name;
    GameFileId id;
    int code;  // the run's exit code where it cannot write the file: 0 it goes on
  };
  const auto step = [](GameFileId id) { return ExitCodeOf(FileStep{id, StepKind::kOpen, 0, HostResult{}}); };
  // (TWCFIG.DAT is written back only when its game day is unset, and the
  // run goes on without that; the install marker and the run log end a run
  // with the system's result code)
  std::vector<Need> needs = {
      {&run.game.Dir, "TWCFIG.DAT", GameFileId::kConfig, 0},
      {&run.game.Dir, "TWUSER.DAT", GameFileId::kTraders, step(GameFileId::kTraders)},
      {&run.game.Dir, "TWSMF.DAT", GameFileId::kMessages, step(GameFileId::kMessages)},
      {&run.game.Dir, "TWOPENG.DAT", GameFileId::kLog, step(GameFileId::kLog)},
      {&run.game.Dir, kNewJournalName, GameFileId::kTraders, writes.journal ? kExitJournalFailed : 0},
      {&run.currentDir, kNewInstallMarker, GameFileId::kTraders, writes.marker ? -1 : 0}};
  if (ParamSlot(run.params, "LOG") != 0)
    needs.push_back({&run.currentDir, kRunLogName, GameFileId::kTraders, -1});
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
    const bool gameFile = need.dir == &run.game.Dir && need.name != kNewJournalName;
    if (gameFile)
      Note(game, need.code, ExplainFailedStep(run, FileStep{need.id, StepKind::kOpen, 0, access}));
    else
      Note(own, need.code < 0 ? access.code : need.code,
           FullHostPath((need.dir == &run.game.Dir ? run.game.DataPath : Text()) + shown) + ": " +
               HostErrorText(access));
  }
  if (!any) Line(run, 10, "Every file a real run writes can be written.");
}

// What a payday due now needs beyond the files: a TWUSER.DAT of every
// trader the game counts, read whole, and room on the disk for the
// messages of every trader it would pay under the options given. A cut
// payday's completion needs the traders too.
void CheckPayday(Run& run, bool due, bool completion, Verdict& verdict) {
  if (!due && !completion) return;
  const FileStep size = CheckTraderFileSize(run.game);
  if (Failed(size)) {
    Line(run, 12,
         "TWUSER.DAT holds fewer traders than TWCFIG.DAT counts: a real run would pay nobody until it is "
         "mended.");
    Note(verdict, ExitCodeOf(size), ExplainFailedStep(run, size));
    return;
  }
  if (!due) return;
  PayRules rules;
  rules.NG = ParamSlot(run.params, "NG") != 0;
  rules.NE = ParamSlot(run.params, "NE") != 0;
  ApplyPayOptions(rules, run.params);
  FileStep read;
  const std::uint64_t records = MessagesOfPayday(run, rules, read);
  if (Failed(read)) {
    Line(run, 12, "TWUSER.DAT cannot be read whole (" + Text(HostErrorText(read.result)) + ").");
    Note(verdict, ExitCodeOf(read), ExplainFailedStep(run, read));
    return;
  }
  std::uint64_t missing = 0;
  const FileStep room = ReserveMessageRoom(run.game, records, missing);
  if (!Failed(room)) return;
  const Text need = GroupedNumber(static_cast<double>(records * kTraderMessageRecordSize), 0, 0);
  Line(run, 12,
       "The disk of TWSMF.DAT has no room for the " + need + " bytes of today's messages" +
           (missing > 0 ? " (" + GroupedNumber(static_cast<double>(missing), 0, 0) + " bytes are missing)"
                        : Text()) +
           ": a real run would pay nobody.");
  Note(
      verdict, ExitCodeOf(room),
      HostPathOf(run.game, room) + ": " + HostErrorText(room.result) + "; today's payday needs " + need +
          " bytes for its messages" +
          (missing > 0 ? ", and " + GroupedNumber(static_cast<double>(missing), 0, 0) + " of them are missing"
                       : "") +
          ": free that room before the payday");
}

// What the last paydays paid, newest first, as the journal keeps them.
void ShowHistory(Run& run, const JournalState& state) {
  if (state.history.empty()) return;
  const std::size_t n = state.history.size();
  Line(run, 7,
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
    line += s.afterCut ? "; completed after a cut." : ".";
    SetForeground(run.console, 7);
    WriteReportLine(run, line);
  }
}

// Whether another run, or the game, holds the files a real run writes: the
// locks another run holds against the game are that run's, not the game's.
// Either ends a real run made now with kExitGameInUse.
Verdict ShowInUse(Run& run) {
  const std::string traders = FullHostPath(run.game.DataPath + run.game.Traders.fileName);
  if (GameInUse(run.game)) {
    Line(run, 14, "A KEL-VORAN run is using this game right now.");
    return Verdict{kExitGameInUse, "another KEL-VORAN run holds the lock on " + traders +
                                       ": a real run now would do nothing"};
  }
  std::vector<Text> held;
  std::string first;
  for (const GameFile* file : {&run.game.ConfigFile, &run.game.Traders, &run.game.Messages, &run.game.Log}) {
    RangeProbe holder;
    if (file->fd < 0 || Failed(ProbeGameHold(*file, holder)) || holder.holder == RangeHolder::kNone) continue;
    held.push_back(file->fileName);
    if (first.empty()) {
      const std::string holderText = GameHolderText(holder);
      first = FullHostPath(run.game.DataPath + file->fileName) + " is in use by the game" +
              (holderText.empty() ? std::string() : ": " + holderText) +
              "; a real run now would pay nobody: run it when no player is in the game";
    }
  }
  if (held.empty()) return Verdict{};
  Line(run, 14,
       ListText(held, "and") + (held.size() == 1 ? " is" : " are") +
           " in use by the game: a real run would not pay now.");
  return Verdict{kExitGameInUse, first};
}

}  // namespace

void ShowStatus(Run& run) {
  const Verdict inUse = ShowInUse(run);
  JournalState state;
  std::vector<StatusLine> journal;
  const Verdict journalVerdict = ReadJournalState(run, state, journal);
  ShowInstall(run, state);
  for (const StatusLine& line : journal) Line(run, line.colour, line.text);
  const bool due = ShowPayday(run, state);
  const bool usable = journalVerdict.code == 0;
  const bool completion = usable && state.openSteps;
  Writes writes;
  writes.marker = !IsInstalled(run) || ParamSlot(run.params, "REMOVE") != 0;
  writes.journal = due || completion || writes.marker;
  Verdict gameFiles, ownFiles, payday;
  ShowFiles(run, writes, gameFiles, ownFiles);
  if (usable) CheckPayday(run, due, completion, payday);
  ShowHistory(run, state);
  // The failures in the order a real run meets them: the game files opened,
  // the locks, the journal read, the program's own files, the payday's.
  Verdict verdict;
  for (const Verdict* v :
       std::initializer_list<const Verdict*>{&gameFiles, &inUse, &journalVerdict, &ownFiles, &payday})
    Note(verdict, v->code, v->reason);
  if (verdict.code != 0)
    Line(run, 12, "A real run now would end with exit code " + DecimalText(verdict.code) + ".");
  CloseGameFiles(run);
  run.failure = verdict.reason;
  throw ProgramExit{verdict.code, ""};
}

}  // namespace kv
