#include "environment/signals_posix.h"

#include "program_exit.h"

namespace kv {
namespace {

extern "C" void RecordStopSignal(int signal) { NoteStopSignal(signal); }

void Set(int signal, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait returns to look at the flag
  sigaction(signal, &action, old);
}

}  // namespace

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

// A stop signal is recorded for the next safe point, unless the run was
// started with it ignored (as nohup starts a program for SIGHUP): it stays
// ignored then.
void SetStop(int signal, struct sigaction* old) {
  sigaction(signal, nullptr, old);
  if (old->sa_handler != SIG_IGN) Set(signal, RecordStopSignal, old);
}

void InstallSignalHandling(SavedSignals& saved) {
  Set(SIGINT, SIG_IGN, &saved.interrupt);
  Set(SIGQUIT, SIG_IGN, &saved.quit);
  SetStop(SIGTERM, &saved.terminate);
  SetStop(SIGHUP, &saved.hangup);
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

void RestoreSignalHandlingAndRaise(SavedSignals& saved) {
  RestoreSignalHandling(saved);
  if (const int signal = PendingStopSignal(); signal != 0) raise(signal);
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace kv
