// Signals: Ctrl-C and Ctrl-\ (SIGINT, SIGQUIT) ignored for the whole run,
// SIGTERM and SIGHUP recorded for the program to act on at a safe point.
// (SIGPIPE is ignored by main, before any output.)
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

void InstallSignalHandling(SavedSignals& saved);
// Puts back the dispositions found by InstallSignalHandling.
void RestoreSignalHandling(SavedSignals& saved);

// The SIGTERM or SIGHUP received and not yet acted on; 0 when none.
int PendingStopSignal();
// Throws StopSignal when a stop was requested: called at the safe points.
void StopIfSignalled();

}  // namespace kv
