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

// Start-up: the configuration from TWCFIG.DAT; or the report, "Unable to
// open ..." and exit code 99. Nothing for a help request.
void InitGameData(Run& run);
// TWCFIG.DAT's game day written back when it was unset, through the file
// that OpenGameFiles opened and locked (a real run only); a failure is
// reported, and the run goes on.
void WriteBackGameDay(Run& run);

}  // namespace kv
