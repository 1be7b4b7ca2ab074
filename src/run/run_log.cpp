/*
 * Keeps an append-only text log behind the descriptor in RunLog, and sends report lines to the
 * console first and then to the log. Writing and closing do nothing unless InUse holds, so callers
 * need not know whether a log was opened.
 */
#include "run/run_log.h"

#include "console/console.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {

bool OpenRunLog(RunLog& log) {
  int fd = -1;
  // Appending is tried first because the second mode truncates: the other way round, each run
  // would wipe the lines of earlier ones.
  if (Failed(OpenHostFile(kRunLogName, OpenMode::kAppend, fd)) &&
      Failed(OpenHostFile(kRunLogName, OpenMode::kCreateEmptyAppend, fd)))
    return false;
  log.fd = fd;
  return true;
}

void WriteRunLogLine(RunLog& log, const Text& line) {
  if (!InUse(log)) return;
  const HostResult result = WriteAll(log.fd, line + "\r\n");
  if (Failed(result))
    RunTimeError(result.code, std::string("writing ") + kRunLogName + ": " + HostErrorText(result));
}

void EndRunLog(RunLog& log) {
  if (!InUse(log)) return;
  WriteAll(log.fd, "\r\n");
  CloseRunLog(log);
}

void CloseRunLog(RunLog& log) {
  if (!InUse(log)) return;
  SyncAndClose(log.fd);
}

void WriteReportLine(Run& run, const Text& line) {
  WriteLine(run.console, line);
  WriteRunLogLine(run.log, line);
}

void WriteProgressLine(Run& run, int colour, const Text& line) {
  SetForeground(run.console, colour);
  WriteReportLine(run, line);
}

}  // namespace kv
