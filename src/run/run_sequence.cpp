// Start-up in its fixed order and the run sequence.
#include "environment/signals_posix.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "program_exit.h"
#include "run/install.h"
#include "run/options.h"
#include "run/payday.h"
#include "run/run.h"
#include "run/run_log.h"

namespace kv {

void OpenGameFiles(Run& run) {
  StopIfSignalled();
  OpenTraderFile(run.game, run.console);
  OpenMessageFile(run.game, run.console);
  OpenGameLog(run.game, run.console);
}

void CloseGameFiles(Run& run) {
  CloseTraderFile(run.game, run.console);
  CloseMessageFile(run.game, run.console);
  CloseGameLog(run.game, run.console);
  EndRunLog(run.log);
}

void AppendGameLogLine(Run& run, const Text& text) {
  AppendLogEntry(run.game, run.console, StampSource{run.calendar, run.env.UpperCase}, text);
}

bool GameFilesOpen(const GameData& data) {
  return data.Traders.fd >= 0 && data.Messages.fd >= 0 && data.Log.fd >= 0;
}

void RunProgram(Run& run) {
  InitEnvironment(run.env, run.console, run.words);
  LoadParameters(run.params, run.words, run.console);
  InitCalendar(run.calendar, run.env.Country);
  InitGameData(run.game, run.params, run.console);

  run.random = std::mt19937(TimeOfDaySeed());
  SetBackground(run.console, 0);
  ClearWindow(run.console);
  ShowBanner(run);
  OpenGameFiles(run);
  if (!FileExists(kInstallMarker)) InstallInGame(run);
  run.rules.PayDay = TodayWeekday(run.calendar) == 6;
  EvaluateOptions(run);
  RunPayday(run);
  CloseGameFiles(run);
  SetForeground(run.console, 7);
  SetWindow(run.console, 1, 1, 80, 25);
  MoveCursor(run.console, 1, 24);
}

int StopRun(Run& run, int signal) {
  SetForeground(run.console, 12);
  WriteReportLine(run, Text(1, kBullet) + " KEL-VORAN was stopped by " + StopSignalName(signal) + "...");
  if (GameFilesOpen(run.game)) CloseGameFiles(run);
  return 128 + signal;
}

void CleanUpRun(Run& run) {
  // Runs after the console's last output, also when that output fails.
  struct Rest {
    Run& run;
    ~Rest() {
      RestoreEnvironment(run.env, run.console);
      SyncAndCloseLeftOpen(run.game);
      CloseRunLog(run.log);
    }
  } rest{run};
  EndKeyWait(run.console);
  FinishConsole(run.console);
}

}  // namespace kv
