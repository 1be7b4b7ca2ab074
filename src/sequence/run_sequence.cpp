// Start-up in its fixed order and the run sequence: the game files opened
// and locked, the options acted on, the help pages, a stopped run's end and
// the clean-up on every way out.
#include "sequence/run_sequence.h"

#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "options/help_text.h"
#include "options/options.h"
#include "payday/payday.h"
#include "payday/preview.h"
#include "program_exit.h"
#include "recovery/recovery.h"
#include "run/directories.h"
#include "run/file_reports.h"
#include "run/run.h"
#include "runlog/run_log.h"
#include "signals/signals.h"
#include "status/status.h"

namespace kv {
namespace {

// What a run that ended well had made when its output failed after the last
// safe point: all it was to make. The line on standard error says so, so
// that a sysop who reads of the failure does not run it again to make up for
// it.
std::string WorkMade(const Run& run, int ending) {
  if (run.mode != RunMode::kReal || ParamExists(run.params, "?")) return "nothing was written";
  // A removal this run made whole is told by FailureLine, as after any failure.
  if (ending == kExitRemoved) return run.removalComplete ? "" : "the removal is complete";
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  if (run.rules.PayDay && PaydayMade(run.journal.found, today)) return "the payday is complete";
  return "the run is complete";
}

}  // namespace

ProgramExit LateOutputFailure(const Run& run, int ending) {
  try {
    StopIfOutputFailed(run.console);
    StopIfRunLogFailed(run.log);
  } catch (ProgramExit& failure) {
    const std::string made = WorkMade(run, ending);
    if (!made.empty()) failure.error += "; " + made;
    return failure;
  }
  return ProgramExit{};
}

namespace {

// Some DOS emulators take a short flock of a game file around each read and
// write of their own: the program's lock found taken is tried again for
// about a second before it counts as another run's.
constexpr int kOwnLockTries = 20;
constexpr int kOwnLockPauseMs = 50;

GameLock TakeOwnLock(Run& run) {
  GameLock lock = LockGame(run.game);
  for (int tries = 1; lock == GameLock::kBusy && tries < kOwnLockTries; ++tries) {
    DelayMs(kOwnLockPauseMs);
    StopIfSignalled();  // nothing is written yet: a stop may come here
    lock = LockGame(run.game);
  }
  return lock;
}

// The program's own lock: one run at a time. The second finds it taken and
// leaves. A status report takes no lock: it only looks.
void KeepOtherRunsOut(Run& run) {
  if (IsStatusReport(run)) return;
  switch (TakeOwnLock(run)) {
    case GameLock::kLocked: break;
    case GameLock::kBusy:
      WriteReportLine(run, kBulletText + " Another KEL-VORAN run is using this game...");
      run.failure = "another KEL-VORAN run holds the lock on " +
                    HostPathOf(run.game, FileStep{GameFileId::kTraders, StepKind::kOpen, 0, HostResult{}}) +
                    "; nothing was done: run it again when that run has ended";
      throw ProgramExit{kExitGameInUse, ""};
    case GameLock::kUnsupported:
      Warn(run.warnings, "TWUSER.DAT cannot be locked here, so another run is not kept out");
      break;
  }
}

// The run's lock against the game on a file just opened, before anything is
// written to it: the game's open is refused from here on, and a game that
// holds the file already ends the run here, with nothing written. A preview
// only looks, and ends where the real run would; a status report looks in
// its own time (ShowStatus).
void KeepGameOut(Run& run, const GameFile& file, GameFileId id) {
  if (file.fd < 0 || IsStatusReport(run)) return;  // a preview of a file the real run would create
  RangeProbe holder;
  HostResult failure;
  GameHold hold = GameHold::kHeld;
  if (run.game.readOnly) {
    failure = ProbeGameHold(file, holder);
    hold = Failed(failure)                       ? GameHold::kUnsupported
           : holder.holder == RangeHolder::kNone ? GameHold::kHeld
                                                 : GameHold::kInUse;
  } else {
    hold = HoldAgainstGame(file, holder, failure);
  }
  switch (hold) {
    case GameHold::kHeld: return;
    case GameHold::kUnsupported:
      if (!run.gameLockWarned)
        Warn(run.warnings, std::string(file.fileName) + " cannot be locked against the game here (" +
                               HostErrorText(failure) + "), so a player may enter during the payday");
      run.gameLockWarned = true;
      return;
    case GameHold::kInUse: break;
  }
  EndGameInUse(run, file, id, holder);
}

// A partial record at the end of TWSMF.DAT or TWOPENG.DAT, found as the
// run begins, is cut off once, before anything else is written, and said so.
// A size that moves is another program's append under way, whose record is
// whole once it is written: the size is looked at again, a few times, and
// only one that stays the same is cut; one that keeps moving is left to
// that program.
void CutPartialRecords(Run& run) {
  constexpr int kLooks = 5;
  constexpr int kPauseMs = 20;
  for (GameFile* file : {&run.game.messages, &run.game.log}) {
    if (!file->partialTail) continue;
    std::uint64_t size = 0;
    EndIfFailed(run, LookAtEnd(run.game, *file, size));
    bool settled = false;
    for (int look = 1; look < kLooks && size % file->recordLength != 0 && !settled; ++look) {
      DelayMs(kPauseMs);
      std::uint64_t now = 0;
      EndIfFailed(run, LookAtEnd(run.game, *file, now));
      settled = now == size;
      size = now;
    }
    const std::uint64_t part = size % file->recordLength;
    if (part == 0 || !settled) {
      if (part != 0)
        Warn(run.warnings,
             std::string(file->fileName) + " is being appended to by another program, and is left as it is");
      file->records = size / file->recordLength;
      file->partialTail = false;
      continue;
    }
    Warn(run.warnings, std::string(file->fileName) + " ended in a partial record of " + DecimalText(part) +
                           (part == 1 ? " byte" : " bytes") +
                           (run.game.readOnly ? ", which a real run cuts off" : ", which was cut off"));
    EndIfFailed(run, CutPartialRecord(run.game, *file, size));
  }
}

// The game files opened, each held against the game as soon as it is open,
// and the program's own lock taken on TWUSER.DAT.
void OpenGameFiles(Run& run) {
  GameData& game = run.game;
  AtSafePoint(run);
  // Each file is held against the game as soon as it is open, so that a
  // game in TWUSER.DAT ends the run before any file is created.
  EndIfFailed(run, OpenTraderFile(game));
  KeepOtherRunsOut(run);
  KeepGameOut(run, game.traders, GameFileId::kTraders);
  if (game.gameDayUnset) {
    ReportIfFailed(run, OpenGameConfig(game));
    KeepGameOut(run, game.configFile, GameFileId::kConfig);
  }
  // The files that are there first, then those to be created: a game that
  // holds one of them ends the run before any file is created.
  for (const bool create : {false, true}) {
    if (game.messages.fd < 0) {
      EndIfFailed(run, OpenMessageFile(game, create));
      KeepGameOut(run, game.messages, GameFileId::kMessages);
    }
    if (game.log.fd < 0) {
      EndIfFailed(run, OpenGameLog(game, create));
      KeepGameOut(run, game.log, GameFileId::kLog);
    }
  }
  // From here on every file the run writes is held against the game, and
  // nothing is written yet: a step that mends a game file before the run
  // goes on (a partial record cut off its end) comes after this line.
}

// True from OpenGameFiles to CloseGameFiles.
bool GameFilesOpen(const GameData& data) {
  return data.traders.fd >= 0 && data.messages.fd >= 0 && data.log.fd >= 0;
}

// Acts on what the options decide: the pay rules and AGAIN taken on, the run
// log opened (LOG), and the removal made (REMOVE), which ends the run.
void EvaluateOptions(Run& run) {
  const RunChoices choices = ChoicesOf(run.params, TodayWeekday(run.calendar), [&run] {
    return std::uniform_int_distribution<int>(0, 99)(run.random) + 1;
  });
  run.rules = choices.rules;
  run.again = choices.again;
  if (choices.log) {
    // A preview writes no file at all.
    if (IsPreview(run)) {
      Warn(run.warnings, "/LOG is ignored in a preview: KELVORAN.LOG is not written");
      const HostResult writable = CheckAccess(run.currentDir, kRunLogName, true);
      if (Failed(writable))
        run.previewNotes.push_back(Text(kRunLogName) + " (" + HostErrorText(writable) +
                                   ") and would go on without it");
    } else
      StartRunLog(run.log, run.currentDir, run.calendar, run.gameDate, run.console, run.warnings);
  }
  if (choices.remove) RemoveFromGame(run);
}

void WaitForKey(Run& run) { ReadInputKey(run.env, run.console); }

// The screen cleared and the banner shown. Output that cannot be written at
// all is seen here, before anything is read or paid: the run ends here.
void StartScreen(Run& run) {
  SetBackground(run.console, 0);
  ClearWindow(run.console);
  ShowBanner(run);
  FlushConsole(run.console);
  StopIfOutputFailed(run.console);
}

// The help pages between key waits, each under the banner; the end of a run
// that opens no directory and touches no file.
[[noreturn]] void ShowHelp(Run& run) {
  StartScreen(run);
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

}  // namespace

void RunProgram(Run& run) {
  InitEnvironment(run.env, run.console, run.words);
  // A standard output found closed ends the run before any file is opened.
  StopIfOutputFailed(run.console);
  LoadParameters(run.params, run.words, run.console, run.warnings);
  WarnAboutOptions(run.params, run.warnings);
  ShowWarnings(run.warnings);  // before anything is written
  run.mode = ParamExists(run.params, "PREVIEW")  ? RunMode::kPreview
             : ParamExists(run.params, "STATUS") ? RunMode::kStatus
                                                 : RunMode::kReal;
  // From the start: a completion of a cut payday shows its traders' lines too.
  run.quiet = ParamExists(run.params, "QUIET") || ParamExists(run.params, "Q");
  // A preview is a run on read-only game files with a journal that records
  // nothing: the same steps, nothing written. A status report only reads.
  run.game.readOnly = run.mode != RunMode::kReal;
  run.game.requireWritable = IsPreview(run);
  run.journal.writer.recording = !IsPreview(run);
  run.journal.writer.requireWritable = IsPreview(run);
  InitCalendar(run.calendar, run.env.country);
  // A help run shows its pages before any directory is opened (nor is a
  // directory's owner taken on), and ends there.
  if (ParamExists(run.params, "?")) ShowHelp(run);
  // The directories first, and a root run takes on their owner, before any
  // file in them is opened.
  OpenRunDirectories(run);
  InitGameData(run);
  // The game's day does not change after start-up: its date is made once.
  run.gameDate = GameDateText(run.game, run.calendar);

  run.random = std::mt19937(TimeOfDayStart());
  StartScreen(run);
  OpenGameFiles(run);
  if (IsStatusReport(run)) ShowStatus(run);
  // Nothing is written before the journal is known to be one to act on,
  // nor when it records a removal made and the removal is asked for again.
  CheckJournal(run);
  if (ParamSlot(run.params, "REMOVE") != 0 && run.journal.found.removed && !run.journal.found.openSteps &&
      !IsInstalled(run))
    EndRemovedAlready(run);
  WriteBackGameDay(run);
  CutPartialRecords(run);
  CarryOnCutSteps(run);
  if (!IsInstalled(run)) {
    // A removal asked for again is not made twice: a game whose journal
    // ends with a whole removal is not installed to be removed once more.
    if (ParamSlot(run.params, "REMOVE") != 0 && run.journal.found.removed) EndRemovedAlready(run);
    InstallInGame(run);
  }
  EvaluateOptions(run);
  RunPayday(run);
  CloseGameFiles(run);
  EndPreview(run, 0);
  SetForeground(run.console, 7);
  SetWindow(run.console, 1, 1, 80, 25);
  MoveCursor(run.console, 1, 24);
}

std::string FailureLine(const Run& run, const std::string& reason) {
  std::string line = reason;
  const JournalWriter& journal = run.journal.writer;
  // Nothing of a removal is left to be made: it is not to be asked for again.
  if (run.removalComplete && !journal.openSteps)
    return line + (line.empty() ? "" : "; ") +
           "the removal is complete: KEL-VORAN was removed from this game";
  if (!journal.openSteps || !journal.recording) return line;
  line += line.empty() ? "" : "; ";
  // Every trader the payday paid counts, whichever run paid them.
  const PaydayProgress& p = run.payday;
  const std::uint32_t paid = p.paid[0].traders + p.paid[1].traders;
  const std::uint32_t earlier = p.paidEarlier[0] + p.paidEarlier[1];
  if (journal.paydayOpen)
    line +=
        "the payday was cut off after " + GroupedNumber(paid, 0, 0) +
        (paid == 1 ? " paid trader" : " paid traders") +
        (earlier > 0 ? " (" + GroupedNumber(paid - earlier, 0, 0) + " of them in this run)" : std::string()) +
        ", and the next run completes it";
  else
    line += "the next run completes what this one began";
  return line;
}

int StopRun(Run& run, int signal) {
  run.failure = std::string("stopped by ") + StopSignalName(signal);
  SetForeground(run.console, 12);
  WriteReportLine(run, kBulletText + " KEL-VORAN was stopped by " + StopSignalName(signal) + "...");
  if (GameFilesOpen(run.game)) CloseGameFiles(run);
  return 128 + signal;
}

void CleanUpRun(Run& run) {
  // The files first, so that what was written is on disk whatever becomes
  // of the console's last output (a reader that never reads it).
  SyncAndCloseLeftOpen(run.game);
  AbandonNewMarker(run);
  CloseJournal(run.journal.writer);
  if (run.journal.foundFd >= 0) CloseHostFile(run.journal.foundFd);
  CloseRunLog(run.log);
  CloseHostDir(run.game.dir);
  CloseHostDir(run.currentDir);
  // The environment is put back after the console's last output, also when
  // that output fails.
  struct Rest {
    Run& run;
    ~Rest() { RestoreEnvironment(run.env, run.console); }
  } rest{run};
  EndKeyWait(run.console);
  FinishConsole(run.console);
}

}  // namespace kv
