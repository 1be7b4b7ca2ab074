// The run log's file: opened, or created, in the current directory, its
// header, its lines with CR LF, its end.
#include "runlog/run_log.h"

#include "console/console.h"
#include "host/host_files.h"
#include "program_exit.h"

namespace kv {
namespace {

// The first failure of a step on the log is kept; nothing more is written.
void NoteRunLogResult(RunLog& log, const HostResult& result) {
  if (Failed(result) && log.failure.code == 0)
    log.failure = OutputFailure{result.code, HostErrorText(result)};
}

}  // namespace

HostResult OpenRunLog(RunLog& log, const HostDir& dir) {
  int fd = -1;
  // Created when it is missing; one that is there is only ever added to, so
  // that a log another run made meanwhile loses nothing.
  const HostResult opened = OpenInDir(dir, kRunLogName, OpenMode::kAppendOrCreate, FileKind::kOwnFile, fd);
  if (Failed(opened)) return opened;
  log.fd = fd;
  return HostResult{};
}

void StartRunLog(RunLog& log, const HostDir& dir, const Calendar& calendar, const Text& gameDate,
                 Console& console, Warnings& warnings) {
  if (InUse(log)) return;  // opened already for a payday's completion
  const HostResult opened = OpenRunLog(log, dir);
  if (Failed(opened)) {
    WriteLine(console, Text("Unable to create ") + kRunLogName + ".");
    Warn(warnings, std::string(kRunLogName) + ": " + HostErrorText(opened) + "; the run goes on without it");
    return;
  }
  WriteRunLogLine(log, TimeText(calendar, kStampFlags, ClockText()) + " - " + gameDate);
  WriteRunLogLine(log, "");
}

void WriteRunLogLine(RunLog& log, const Text& line) {
  if (!InUse(log) || log.failure.code != 0 || log.held) return;
  // A trader's name may hold any byte: none reaches a reader of the log as
  // a terminal control or a line end.
  const Text bytes = Printable(line) + "\r\n";
  NoteRunLogResult(log, WriteAll(log.fd, bytes));
}

void StopIfRunLogFailed(const RunLog& log) {
  if (log.failure.code != 0)
    RunTimeError(log.failure.code, std::string("writing ") + kRunLogName + ": " + log.failure.text);
}

void EndRunLog(RunLog& log) {
  if (!InUse(log)) return;
  // The empty line and the sync that puts the whole log on disk fail as any
  // write of the log does: after the last safe point, the run's end reports
  // the failure.
  if (log.failure.code == 0) NoteRunLogResult(log, WriteAll(log.fd, "\r\n"));
  NoteRunLogResult(log, SyncAndClose(log.fd));
}

void CloseRunLog(RunLog& log) {
  if (!InUse(log)) return;
  SyncAndClose(log.fd);
}

}  // namespace kv
