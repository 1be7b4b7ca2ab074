#include "environment/signals_posix.h"

#include "run/program_exit.h"

namespace kv {
namespace {

// Written only by the handler; a signal handler has no other way to reach
// the program's state.
volatile sig_atomic_t gStopSignal = 0;

extern "C" void RecordStopSignal(int signal) {
  if (gStopSignal == 0) gStopSignal = signal;
}

void Set(int signal, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait returns to look at the flag
  sigaction(signal, &action, old);
}

}  // namespace

void InstallSignalHandling(SavedSignals& saved) {
  Set(SIGINT, SIG_IGN, &saved.interrupt);
  Set(SIGQUIT, SIG_IGN, &saved.quit);
  Set(SIGTERM, RecordStopSignal, &saved.terminate);
  Set(SIGHUP, RecordStopSignal, &saved.hangup);
  saved.saved = true;
}

void RestoreSignalHandling(SavedSignals& saved) {
  if (!saved.saved) return;
  sigaction(SIGINT, &saved.interrupt, nullptr);
  sigaction(SIGQUIT, &saved.quit, nullptr);
  sigaction(SIGTERM, &saved.terminate, nullptr);
  sigaction(SIGHUP, &saved.hangup, nullptr);
  saved.saved = false;
}

int PendingStopSignal() { return gStopSignal; }

void StopIfSignalled() {
  const int signal = gStopSignal;
  if (signal != 0) throw StopSignal{signal};
}

}  // namespace kv
