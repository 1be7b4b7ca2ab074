// Start-up in its fixed order and the run sequence: the game files opened
// and locked, the safe points, a stopped run's end and the clean-up on every
// way out.
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "options/options.h"
#include "payday/payday.h"
#include "payday/preview.h"
#include "payday/recovery.h"
#include "program_exit.h"
#include "run/directories.h"
#include "run/file_reports.h"
#include "run/run.h"
#include "runlog/run_log.h"
#include "signals/signals.h"
#include "status/status.h"

namespace kv {

void AtSafePoint(const Run& run) {
  StopIfSignalled();
  StopIfOutputFailed(run.console);
  StopIfRunLogFailed(run.log);
}

// What a run that ended well had made when its output failed after the last
// safe point: all it was to make. The line on standard error says so, so
// that a sysop who reads of the failure does not run it again to make up for
// it.
std::string WorkMade(const Run& run, int ending) {
  if (run.preview || run.status || ParamExists(run.params, "?")) return "nothing was written";
  if (ending == kExitRemoved) return "the removal is complete";
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  if (run.rules.PayDay && PaydayMade(run.journal.found, today)) return "the payday is complete";
  return "the run is complete";
}

ProgramExit LateOutputFailure(const Run& run, int ending) {
  try {
    StopIfOutputFailed(run.console);
    StopIfRunLogFailed(run.log);
  } catch (ProgramExit& failure) {
    failure.error += "; " + WorkMade(run, ending);
    return failure;
  }
  return ProgramExit{};
}

void OpenGameFiles(Run& run) {
  AtSafePoint(run);
  EndIfFailed(run, OpenTraderFile(run.game));
  // One run at a time: the second finds the lock taken and leaves at once.
  // A status report takes no lock: it only looks.
  switch (run.status ? GameLock::kLocked : LockGame(run.game)) {
    case GameLock::kLocked: break;
    case GameLock::kBusy:
      WriteReportLine(run, Text(1, kBullet) + " Another KEL-VORAN run is using this game...");
      run.failure = "another KEL-VORAN run holds the lock on " +
                    HostPathOf(run.game, FileStep{GameFileId::kTraders, StepKind::kOpen, 0, HostResult{}}) +
                    "; nothing was done: run it again when that run has ended";
      throw ProgramExit{kExitGameInUse, ""};
    case GameLock::kUnsupported:
      Warn(run.warnings, "TWUSER.DAT cannot be locked here, so another run is not kept out");
      break;
  }
  EndIfFailed(run, OpenMessageFile(run.game));
  EndIfFailed(run, OpenGameLog(run.game));
}

void CloseGameFiles(Run& run) {
  EndIfFailed(run, CloseTraderFile(run.game));
  EndIfFailed(run, CloseMessageFile(run.game));
  EndIfFailed(run, CloseGameLog(run.game));
  EndRunLog(run.log);
}

void AppendGameLogLine(Run& run, const Text& text, const Text& time, const Text& gameDate) {
  AtSafePoint(run);
  EndIfFailed(run, AppendLogEntry(run.game, run.env.UpperCase, time, gameDate, text));
}

Text StampTime(Run& run) { return StampTimeText(run.calendar, run.stampTime); }

bool GameFilesOpen(const GameData& data) {
  return data.Traders.fd >= 0 && data.Messages.fd >= 0 && data.Log.fd >= 0;
}

void RunProgram(Run& run) {
  InitEnvironment(run.env, run.console, run.words);
  // A standard output found closed ends the run before any file is opened.
  StopIfOutputFailed(run.console);
  LoadParameters(run.params, run.words, run.console, run.warnings);
  WarnAboutOptions(run.params, run.warnings);
  ShowWarnings(run.warnings);  // before anything is written
  run.preview = ParamExists(run.params, "PREVIEW");
  run.status = ParamExists(run.params, "STATUS") && !run.preview;
  // A preview is a run on read-only game files with a journal that records
  // nothing: the same steps, nothing written. A status report only reads.
  run.game.ReadOnly = run.preview || run.status;
  run.game.RequireWritable = run.preview;
  run.journal.writer.recording = !run.preview;
  run.journal.writer.requireWritable = run.preview;
  InitCalendar(run.calendar, run.env.Country);
  // The directories first, and a root run takes on their owner, before any
  // file in them is opened.
  OpenRunDirectories(run);
  InitGameData(run);
  // The game's day does not change after start-up: its date is made once.
  run.gameDate = GameDateText(run.game, run.calendar);

  run.random = std::mt19937(TimeOfDaySeed());
  SetBackground(run.console, 0);
  ClearWindow(run.console);
  ShowBanner(run);
  // Output that cannot be written at all is seen here, before anything is
  // paid.
  FlushConsole(run.console);
  // A help run shows its pages and touches no file.
  if (ParamExists(run.params, "?")) ShowHelp(run);
  OpenGameFiles(run);
  if (run.status) ShowStatus(run);
  CarryOnCutSteps(run);
  if (!IsInstalled(run)) {
    // The install's lines never reach the run log, which a completion may
    // have opened already.
    run.log.held = true;
    InstallInGame(run);
    run.log.held = false;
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
  if (!journal.openSteps || !journal.recording) return line;
  line += line.empty() ? "" : "; ";
  if (journal.paydayOpen)
    line += "the payday was cut off after " + DecimalText(run.paidThisRun) +
            (run.paidThisRun == 1 ? " paid trader" : " paid traders") + ", and the next run completes it";
  else
    line += "the next run completes what this one began";
  return line;
}

int StopRun(Run& run, int signal) {
  run.failure = std::string("stopped by ") + StopSignalName(signal);
  SetForeground(run.console, 12);
  WriteReportLine(run, Text(1, kBullet) + " KEL-VORAN was stopped by " + StopSignalName(signal) + "...");
  if (GameFilesOpen(run.game)) CloseGameFiles(run);
  return 128 + signal;
}

void CleanUpRun(Run& run) {
  // The files first, so that what was written is on disk whatever becomes
  // of the console's last output (a reader that never reads it).
  SyncAndCloseLeftOpen(run.game);
  CloseJournal(run.journal.writer);
  if (run.journal.foundFd >= 0) CloseHostFile(run.journal.foundFd);
  CloseRunLog(run.log);
  CloseHostDir(run.game.Dir);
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
