// Signals: Ctrl-C and Ctrl-\ (SIGINT, SIGQUIT) ignored for the whole run,
// SIGTERM and SIGHUP recorded (NoteStopSignal) for the program to act on at
// a safe point, SIGPIPE ignored from the start.
#pragma once

#include <signal.h>

namespace kv {

struct SavedSignals {
  bool saved = false;
  struct sigaction interrupt = {};
  struct sigaction quit = {};
  struct sigaction terminate = {};
  struct sigaction hangup = {};
};

// A write to a closed pipe fails with EPIPE instead of ending the program
// silently. Called first thing in main, before any output.
void IgnoreBrokenPipe();

void InstallSignalHandling(SavedSignals& saved);
// Puts back the dispositions found by InstallSignalHandling.
void RestoreSignalHandling(SavedSignals& saved);

// "SIGTERM" or "SIGHUP" for the console line of a stopped run.
const char* StopSignalName(int signal);

}  // namespace kv
