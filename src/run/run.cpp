// The services of the run that every step calls: the safe point, the game
// files closed, a line of the game's log, the stamps' time, and the progress
// lines the console and the run log share.
#include "run/run.h"

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "program_exit.h"
#include "run/file_reports.h"
#include "runlog/run_log.h"

namespace kv {

void AtSafePoint(const Run& run) {
  StopIfSignalled();
  // (a console that fails is an observer that went away: the run goes on,
  // and ends with the console's error once its work is made)
  StopIfRunLogFailed(run.log);
}

void CloseGameFiles(Run& run) {
  EndIfFailed(run, CloseTraderFile(run.game));
  EndIfFailed(run, CloseMessageFile(run.game));
  EndIfFailed(run, CloseGameLog(run.game));
  CloseGameConfig(run.game);
  EndRunLog(run.log);
}

void AppendGameLogLine(Run& run, const Text& text, const Text& time, const Text& gameDate) {
  AtSafePoint(run);
  EndIfFailed(run, AppendLogEntry(run.game, run.env.upperCase, time, gameDate, text));
}

Text StampTime(Run& run) { return StampTimeText(run.calendar, run.stampTime); }

void WriteReportLine(Run& run, const Text& line) {
  WriteLine(run.console, line);
  WriteRunLogLine(run.log, line);
}

void WriteProgressLine(Run& run, int colour, const Text& line) {
  SetForeground(run.console, colour);
  WriteReportLine(run, line);
}

}  // namespace kv
