// The one way the program ends early: an exception caught in main, so that
// every clean-up step (terminal, signals, buffered output, open files) still
// runs. This is the ground floor of the program: it includes nothing of the
// rest, and every subsystem may include it.
#pragma once

#include <string>

namespace kv {

// The exit codes of the endings that the program adds to those of the game's
// files (1, 4, 9, 11, 99) and the run-time errors (their result codes).
constexpr int kExitUsage = 64;           // a mistaken option on the command line
constexpr int kExitJournalDamaged = 65;  // KELVORAN.JNL is damaged
constexpr int kExitJournalFailed = 73;   // KELVORAN.JNL cannot be written, or read
constexpr int kExitGameInUse = 75;       // another run holds the game's lock
constexpr int kExitRootRefused = 77;     // a root run whose directories it may not act for
constexpr int kExitRemoved = 125;        // after the remove step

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

// Records a stop signal for the next safe point. Safe to call from a signal
// handler; the first signal recorded is the one acted on.
void NoteStopSignal(int signal);
// True when a stop signal was recorded and not yet acted on.
bool StopPending();
// The stop signal recorded; 0 when none was.
int PendingStopSignal();
// Throws StopSignal when a stop signal was recorded: called at the safe
// points, and wherever a blocking open or read was interrupted.
void StopIfSignalled();

}  // namespace kv
