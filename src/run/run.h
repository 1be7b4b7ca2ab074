// run/: the floor of every step: the run's state, its progress lines, safe point, directories, journal steps.
//
// The state of one run, owned by main and passed by reference: the
// subsystems' state, the pay rules and the program's own log; and the small
// services that every step of the run calls.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "calendar/calendar.h"
#include "console/console.h"
#include "gamedata/game_data.h"
#include "input/environment.h"
#include "journal/journal_file.h"
#include "options/pay_rules.h"
#include "params/params.h"
#include "program_exit.h"
#include "runlog/run_log.h"
#include "text/text.h"

namespace kv {

extern const char kDisplayName[];  // "KEL-VORAN"
extern const char kVersion[];      // "v" and the version, "."
extern const char kVersionText[];  // two blanks, kVersion, " (Wide Beta 6 Compatible)"
extern const char kSeriesLine[];
extern const char kAttributionLine[];
constexpr char kBullet = '\xFE';
// The bullet as a text, for the lines that begin with it.
inline const Text kBulletText(1, kBullet);

// What a part of the payday paid in this run (a preview: would pay).
struct PartTotals {
  std::uint32_t traders = 0;
  double credits = 0;
  std::uint32_t heldAtCeiling = 0;  // paid less than the formula gave
};

// What the payday being made has paid, by part, in this run and in the
// runs before it that were cut off: its summary once it is complete.
struct PaydayProgress {
  PartTotals paid[2];                     // every trader it paid, whichever run paid them
  std::uint32_t paidEarlier[2] = {0, 0};  // of those, the ones a run before this one paid
  bool afterCut = false;                  // this run completes it after a run that was cut off
};

// What the run is for, from PREVIEW and STATUS (PREVIEW wins).
enum class RunMode {
  kReal,     // the run that installs, pays and removes, writing the game's files
  kPreview,  // PREVIEW: the same steps on read-only files, nothing written at all
  kStatus,   // STATUS: a report of the game's state, nothing written
};

// The install marker as the run left it. A preview, which changes nothing,
// follows the run it shows.
enum class MarkerState {
  kAsFound,  // not changed by this run: the directory says whether the game is installed
  kRemoved,  // deleted by a removal
  kPlaced,   // put in place by an install
};

// The journal of a run: what was found at start-up, and this run's entries.
struct RunJournal {
  JournalState found;
  int foundFd = -1;    // the journal found, open until the recovery takes it on
  JournalBytes bytes;  // what was read of it
  JournalWriter writer;
};

struct Run {
  std::vector<Text> words;  // the command line
  Console console;
  Environment env;
  ParameterTable params;
  Calendar calendar;
  GameData game;
  HostDir currentDir;  // the current directory, which holds the marker and the run log
  PayRules rules;
  RunLog log;
  std::mt19937 random;
  Warnings warnings;                  // for standard error, at the end
  Text gameDate;                      // GameDateText of the game's day, made once at start-up
  StampTimeCache stampTime;           // the time text of the messages' stamps, for its second
  RunMode mode = RunMode::kReal;      // PREVIEW, STATUS or neither
  bool again = false;                 // AGAIN: pay even when today's payday was made
  bool quiet = false;                 // QUIET: no trader's line on the console (the run log keeps them)
  RunJournal journal;                 // the journal, as found at start-up and written by this run
  std::vector<std::uint8_t> traders;  // the records of a batch of traders, reused batch by batch
  Text lineText;                      // a paid trader's line, reused trader by trader
  bool paydayWindow = false;          // the payday's lines are confined below the banner
  PartTotals paid[2];                 // by part: the Federation's, the Underground's
  bool partRan[2] = {false, false};
  PaydayProgress payday;  // the payday being made, over every run that made it
  // The marker as this run left it.
  MarkerState markerLeft = MarkerState::kAsFound;
  int newMarker = -1;            // the marker made under its temporary name, until it is renamed into place
  bool removalComplete = false;  // this run made a removal whole, its journal entry included
  // What a real run could not write, and goes on without (a preview's notes).
  std::vector<Text> previewNotes;
  // A game file could not be locked against the game: said once.
  bool gameLockWarned = false;
  // Why the run ends with an error, for the one line on standard error
  // that says so (the run-time errors carry theirs).
  std::string failure;
};

inline bool IsPreview(const Run& run) { return run.mode == RunMode::kPreview; }
inline bool IsStatusReport(const Run& run) { return run.mode == RunMode::kStatus; }

// The services every step of the run calls.

// A safe point: a pending stop signal, then a failed run-log write, ends the
// run here (StopSignal or the run-time error). Never between a trader's
// payment and that trader's messages. A failed console does not: the run
// carries its work to the end, and ends with the console's error then.
void AtSafePoint(const Run& run);
// The rule, the program's name and version, its series and attribution: the
// head of every screen.
void ShowBanner(Run& run);
// The three game files closed, what the run wrote to them synced first (a
// failure ends the run as a failed file step does), TWCFIG.DAT closed, and
// the run log ended.
void CloseGameFiles(Run& run);
// Appends a line to the game's log at a safe point, stamped with `time`
// (TimeText 55) and `gameDate`.
void AppendGameLogLine(Run& run, const Text& text, const Text& time, const Text& gameDate);
// The time of day for the stamps of a step: the clock read now.
Text StampTime(Run& run);

// The colour, the line on the console, and the same characters as one line
// of the run log when it is in use.
void WriteProgressLine(Run& run, int colour, const Text& line);
// The line on the console in the current colour, and in the run log.
void WriteReportLine(Run& run, const Text& line);

}  // namespace kv
