// The POSIX side of the signals: the dispositions saved in sigaction form,
// set, put back, and a stop recorded meanwhile raised again.
#include <signal.h>

#include <memory>

#include "program_exit.h"
#include "signals/signals.h"

namespace kv {

struct SignalDispositions {
  struct sigaction interrupt = {};
  struct sigaction quit = {};
  struct sigaction terminate = {};
  struct sigaction hangup = {};
};

namespace {

extern "C" void RecordStopSignal(int signal) { NoteStopSignal(signal); }

void Set(int signal, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait returns to look at the flag
  sigaction(signal, &action, old);
}

// A stop signal is recorded for the next safe point, unless the run was
// started with it ignored (as nohup starts a program for SIGHUP): it stays
// ignored then.
void SetStop(int signal, struct sigaction* old) {
  sigaction(signal, nullptr, old);
  if (old->sa_handler != SIG_IGN) Set(signal, RecordStopSignal, old);
}

}  // namespace

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void InstallSignalHandling(SavedSignals& saved) {
  auto found = std::make_shared<SignalDispositions>();
  Set(SIGINT, SIG_IGN, &found->interrupt);
  Set(SIGQUIT, SIG_IGN, &found->quit);
  SetStop(SIGTERM, &found->terminate);
  SetStop(SIGHUP, &found->hangup);
  saved.saved = found;
}

void RestoreSignalHandling(SavedSignals& saved) {
  if (!saved.saved) return;
  const SignalDispositions& found = *saved.saved;
  sigaction(SIGINT, &found.interrupt, nullptr);
  sigaction(SIGQUIT, &found.quit, nullptr);
  sigaction(SIGTERM, &found.terminate, nullptr);
  sigaction(SIGHUP, &found.hangup, nullptr);
  saved.saved.reset();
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
