// The run-time error thrown, and the stop signal recorded from the handler
// for the next safe point.
#include "program_exit.h"

#include <atomic>

namespace kv {
namespace {

// Written by the signal handler (on Windows, by the console's control
// handler, on a thread of the system's); a handler has no other way to reach
// the program's state. A lock-free atomic is safe in a POSIX signal handler
// and between threads alike.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RunTimeError(int code, const std::string& what) { throw ProgramExit{code, what}; }

void NoteStopSignal(int signal) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);  // the first one recorded stays
}

bool StopPending() { return gStopSignal != 0; }

int PendingStopSignal() { return gStopSignal; }

void StopIfSignalled() {
  const int signal = gStopSignal;
  if (signal != 0) throw StopSignal{signal};
}

}  // namespace kv
