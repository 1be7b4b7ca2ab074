// The one way the program ends early: an exception caught in main, so that
// every clean-up step (terminal, break state, buffered output) still runs.
#pragma once

#include <string>

namespace kv {

// Ends the program with `code`. A non-empty `error` is a run-time error: main
// prints "KEL-VORAN: run-time error N: error" on standard error.
struct ProgramExit {
  int code = 0;
  std::string error;
};

// A SIGTERM or SIGHUP noticed at a safe point. Run control turns it into its
// console line, closes the game files and ends with 128 + signal.
struct StopSignal {
  int signal = 0;
};

// Throws the run-time error for result code `code`; `what` says what failed.
[[noreturn]] void RunTimeError(int code, const std::string& what);

}  // namespace kv
