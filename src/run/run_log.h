// KELVORAN.LOG: the program's own text log in the current directory, code
// page 437 bytes with CR LF line ends, appended to run after run.
#pragma once

#include "run/run.h"

namespace kv {

constexpr char kRunLogName[] = "KELVORAN.LOG";

// Opens the log for appending, creating it when that fails. False when it
// can be neither appended to nor created.
bool OpenRunLog(RunLog& log);
// Writes the characters and CR LF; a failure is a run-time error.
void WriteRunLogLine(RunLog& log, const Text& line);
// Writes an empty line and closes the log; failures are ignored.
void EndRunLog(RunLog& log);
// Closes the log as it stands (a run that ended early).
void CloseRunLog(RunLog& log);

}  // namespace kv
