// The Windows side of the signals: the console's control events. Ctrl-C and
// Ctrl-Break are ignored for the whole run, as SIGINT and SIGQUIT are; the
// console closed, a logoff and a shutdown are taken as a stop, recorded for
// the next safe point as SIGTERM is (SIGHUP for the console closed). The
// handler runs on a thread of the system's: it only records the event, and
// the run's logic stays on its one thread.
//
// The system ends the process as soon as the handler of a close, logoff or
// shutdown returns, or a few seconds after the event if it does not: the
// handler never returns, so that the run has all that time to reach its
// safe point, and the program ends as the run ends it (ExitProcess ends the
// handler's thread with it), with its own exit code. The system holds the
// lock of its handler list while a handler runs: once such an event has
// come, the handler is not taken away at the end of the run, as that would
// wait for the handler until the system ended the process.
#include <windows.h>

#include <csignal>
#include <memory>

#include "program_exit.h"
#include "signals/signals.h"

namespace kv {

// Windows has no dispositions to save: whether the handler is in place.
struct SignalDispositions {
  bool installed = false;
};

namespace {

// The signal numbers the stop is recorded with (the C runtime's own SIGTERM;
// SIGHUP as POSIX numbers it, which the C runtime lacks).
constexpr int kHangUp = 1;
BOOL WINAPI RecordControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return TRUE;  // ignored
    case CTRL_CLOSE_EVENT:
      NoteStopSignal(kHangUp);
      Sleep(INFINITE);  // until the run has ended the program (see above)
      return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      NoteStopSignal(SIGTERM);
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// A closed pipe is a failed write (ERROR_NO_DATA) on Windows already.
void IgnoreBrokenPipe() {}

void InstallSignalHandling(SavedSignals& saved) {
  auto found = std::make_shared<SignalDispositions>();
  found->installed = SetConsoleCtrlHandler(RecordControlEvent, TRUE) != 0;
  saved.saved = found;
}

// After a stop the handler stays (see above): the program is ending.
void RestoreSignalHandling(SavedSignals& saved) {
  if (!saved.saved) return;
  if (saved.saved->installed && !StopPending()) SetConsoleCtrlHandler(RecordControlEvent, FALSE);
  saved.saved.reset();
}

// A stop recorded before the handler was taken away ends the program as the
// event would have without it.
void RestoreSignalHandlingAndRaise(SavedSignals& saved) {
  RestoreSignalHandling(saved);
  if (const int signal = PendingStopSignal(); signal != 0) ExitProcess(128 + static_cast<UINT>(signal));
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case kHangUp: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace kv
