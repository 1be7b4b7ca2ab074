// The run-time error thrown, and the stop signal recorded from the handler
// for the next safe point.
#include "program_exit.h"

#include <csignal>

namespace kv {
namespace {

// Written by the signal handler; a handler has no other way to reach the
// program's state.
volatile std::sig_atomic_t gStopSignal = 0;

}  // namespace

void RunTimeError(int code, const std::string& what) { throw ProgramExit{code, what}; }

void NoteStopSignal(int signal) {
  if (gStopSignal == 0) gStopSignal = signal;
}

bool StopPending() { return gStopSignal != 0; }

int PendingStopSignal() { return gStopSignal; }

void StopIfSignalled() {
  const int signal = gStopSignal;
  if (signal != 0) throw StopSignal{signal};
}

}  // namespace kv
