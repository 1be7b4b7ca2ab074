// signals/: the signal dispositions, stop signals kept for a safe point, and the calls they interrupt.
//
// Signals: Ctrl-C and Ctrl-\ (SIGINT, SIGQUIT) ignored for the whole run,
// SIGTERM and SIGHUP recorded (NoteStopSignal) for the program to act on at
// a safe point, SIGPIPE ignored from the start.
#pragma once

#include <memory>

namespace kv {

// The dispositions found at start-up, kept in the platform's own form.
struct SignalDispositions;
struct SavedSignals {
  std::shared_ptr<SignalDispositions> saved;  // empty until saved, and once put back
};

// A write to a closed pipe fails with EPIPE instead of ending the program
// silently. Called at the start of main, once the standard descriptors are
// guarded.
void IgnoreBrokenPipe();

// Called first thing in main, so that a stop signal however early in the
// run is recorded and not the default action; InitEnvironment takes the
// dispositions saved here.
void InstallSignalHandling(SavedSignals& saved);
// Puts back the dispositions found by InstallSignalHandling.
void RestoreSignalHandling(SavedSignals& saved);
// For --help and --version, which have no safe point: puts the dispositions
// back, then gives a stop signal recorded meanwhile the action it would have
// had without the handlers (by default the end of the program).
void RestoreSignalHandlingAndRaise(SavedSignals& saved);

// "SIGTERM" or "SIGHUP" for the console line of a stopped run.
const char* StopSignalName(int signal);

}  // namespace kv
