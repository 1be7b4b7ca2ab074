// The banner, the game files' opening and closing, and progress lines.
#include "console/console.h"
#include "environment/signals_posix.h"
#include "gamedata/game_files.h"
#include "run/run.h"
#include "run/run_log.h"

namespace kv {

const char kDisplayName[] = "KEL-VORAN";
const char kVersionText[] = "  v1.7. (Wide Beta 6 Compatible)";
const char kSeriesLine[] = "Part of the ZORBELLIX Series of TradeWars 2002 v2 add-ons";
const char kAttributionLine[] = "Written by the KEL-VORAN Project for TradeWars 2002 sysops";

void ShowBanner(Run& run) {
  Console& c = run.console;
  const Text rule = Replicate(61, '\xC4');
  SetForeground(c, 3);
  WriteLine(c, rule);
  SetForeground(c, 14);
  WriteLine(c, Text(kDisplayName) + kVersionText);
  SetForeground(c, 2);
  WriteLine(c, kSeriesLine);
  WriteLine(c, kAttributionLine);
  SetForeground(c, 3);
  WriteLine(c, rule);
  SetForeground(c, 10);
  WriteLine(c, "");
}

void OpenGameFiles(Run& run) {
  StopIfSignalled();
  OpenTraderFile(run.game, run.console);
  OpenMessageFile(run.game, run.console);
  OpenGameLog(run.game, run.console);
  run.gameFilesOpen = true;
}

void CloseGameFiles(Run& run) {
  run.gameFilesOpen = false;
  CloseTraderFile(run.game, run.console);
  CloseMessageFile(run.game, run.console);
  CloseGameLog(run.game, run.console);
  EndRunLog(run.log);
}

void WriteReportLine(Run& run, const Text& line) {
  WriteLine(run.console, line);
  WriteRunLogLine(run.log, line);
}

void WriteProgressLine(Run& run, int colour, const Text& line) {
  SetForeground(run.console, colour);
  WriteReportLine(run, line);
}

}  // namespace kv
