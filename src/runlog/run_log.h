// runlog/: the run log KELVORAN.LOG that /LOG asks for: its start, its lines, its end.
//
// KELVORAN.LOG: the program's own text log in the current directory, code
// page 437 bytes with CR LF line ends, appended to run after run.
#pragma once

#include "calendar/calendar.h"
#include "console/console.h"
#include "diagnostics/diagnostics.h"
#include "host/host_files.h"
#include "text/text.h"

namespace kv {

constexpr char kRunLogName[] = "KELVORAN.LOG";

// The run log of a run, in the current directory; in use while it is open.
// A failed write is noted in `failure`: nothing more is written to it, and
// the run ends at its next safe point.
struct RunLog {
  int fd = -1;
  OutputFailure failure;
  bool held = false;  // while an install's lines are shown, which never reach the log
};

inline bool InUse(const RunLog& log) { return log.fd >= 0; }

// Opens the run log (LOG) in `dir` and writes its header, the time now and
// `gameDate`, unless it is open already; "Unable to create KELVORAN.LOG." on
// the console and a warning when it cannot be opened, and the run goes on
// without it.
void StartRunLog(RunLog& log, const HostDir& dir, const Calendar& calendar, const Text& gameDate,
                 Console& console, Warnings& warnings);
// Opens the log in the directory for appending, creating it when it is
// missing. A failure says why it can be neither appended to nor created.
HostResult OpenRunLog(RunLog& log, const HostDir& dir);
// Writes the characters and CR LF, each control byte (0x00 to 0x1F, 0x7F)
// as "?". A failure is noted in the log's `failure`; nothing more is written.
void WriteRunLogLine(RunLog& log, const Text& line);
// At a safe point: a failed write ends the program as a run-time error.
void StopIfRunLogFailed(const RunLog& log);
// Writes an empty line, then syncs and closes the log. A failure of either
// is noted in the log's `failure`, for the run's end (LateOutputFailure).
void EndRunLog(RunLog& log);
// Closes the log as it stands (a run that ended early).
void CloseRunLog(RunLog& log);

}  // namespace kv
