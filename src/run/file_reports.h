// The reports of failed steps on the game's files: the report's lines on the
// console, the line on standard error that says what happened in the
// system's words and what the sysop can do, and the exit code.
#pragma once

#include <string>

#include "gamedata/io_result.h"
#include "run/run.h"

namespace kv {

// The report on the console: the result code's "**ERROR** ..." line (when
// it has one), then two blanks, the description and "."; true when `code` is
// a failure.
bool CheckIoResult(Console& console, std::uint16_t code, const Text& description);
// When the step failed: its report, its explanation for standard error, and
// the end of the run with its file's exit code.
void EndIfFailed(Run& run, const FileStep& step);
// When the step failed: its report and a warning, and the run goes on.
void ReportIfFailed(Run& run, const FileStep& step);
// What a failed step means, for standard error: the file as the system
// names it, the system's reason, and a hint where one helps.
std::string ExplainFailedStep(const Run& run, const FileStep& step);
// The same for a file of the program's own in the game's directory (its
// journal) that the system does not let the run read.
std::string ExplainUnreadable(const Run& run, const char* name, const HostResult& result);

// What the permission bits of a file that the system refused the run say,
// for the hint that goes with the refusal. Users and groups by name.
struct AccessFacts {
  std::string file;       // as the program names it: "TWUSER.DAT"
  std::string user;       // the run's user
  std::string owner;      // the file's owner
  std::string group;      // the file's group
  std::string gameOwner;  // the owner of the game's directory, whom a run as root takes on
  unsigned mode = 0;      // the permission bits
  bool inGroup = false;   // the run is in the file's group
  bool writes = false;    // the run needs to write the file, not only read it
};
// What to do so that the run may use the file: for its owner, the mode to
// give it; for another user, the owner to run as or the group to be in.
// Empty when the bits allow what the run needs (something else refuses it:
// an access list, a security module).
std::string AccessHint(const AccessFacts& facts);
// The instance of kelvoran@.service that runs in a directory: its path
// escaped as `systemd-escape --path` escapes it ("/srv/bbs/tw" gives
// "srv-bbs-tw").
std::string UnitInstanceOf(const std::string& path);

// The end of a run that found a game file in use by the game or another
// program (`holder`): "■ FILE is in use by the game; nothing was paid...",
// the holder on standard error, and exit code 75, with nothing written.
[[noreturn]] void EndGameInUse(Run& run, const GameFile& file, GameFileId id, const RangeProbe& holder);
// Start-up: the configuration from TWCFIG.DAT; or the report, "Unable to
// open ..." and exit code 99; or, for a TWCFIG.DAT another program holds so
// that it cannot be read, the end for a file in use (75).
void InitGameData(Run& run);
// TWCFIG.DAT's game day written back when it was unset, through the file
// that OpenGameFiles opened and locked (a real run only); a failure is
// reported, and the run goes on.
void WriteBackGameDay(Run& run);

}  // namespace kv
