// sequence/: the run from start to end: start-up in order, the game files locked, the options acted on.
//
// The run sequence main starts, and what main asks of the run as it ends:
// a stop signal acted on, the clean-up on every way out, a late output
// failure and the line on standard error.
#pragma once

#include <string>

#include "program_exit.h"
#include "run/run.h"

namespace kv {

// Start-up and the run sequence. Ends by returning (exit code 0) or by
// throwing ProgramExit or StopSignal.
void RunProgram(Run& run);
// The run-time error of a console or run-log write (or the run log's sync)
// that failed after the last safe point, in a run that was to end with
// `ending` (0, or kExitRemoved); its text says that the run's work is
// complete. Code 0 when none failed.
ProgramExit LateOutputFailure(const Run& run, int ending);
// Acts on a SIGTERM or SIGHUP noticed at a safe point: the console line,
// the game files closed when open. Returns the exit code, 128 + signal.
int StopRun(Run& run, int signal);
// The line on standard error of a run that ends with an error: `reason`,
// and, when a payday was begun and not completed, how far it came and that
// the next run completes it.
std::string FailureLine(const Run& run, const std::string& reason);
// On every way out: buffered output written, the terminal and the signal
// dispositions put back, files still open synced and closed quietly.
void CleanUpRun(Run& run);

}  // namespace kv
