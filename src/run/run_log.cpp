#include "run/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/console.h"
#include "console/terminal_posix.h"
#include "text/host_files_posix.h"

namespace kv {

bool OpenRunLog(RunLog& log) {
  const HostPath host = ResolveHostPath(kRunLogName);
  int fd = open(host.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) fd = open(host.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  log.fd = fd;
  return true;
}

void WriteRunLogLine(RunLog& log, const Text& line) {
  if (!InUse(log)) return;
  WriteAllOrFail(log.fd, line + "\r\n", (std::string("writing ") + kRunLogName).c_str());
}

void EndRunLog(RunLog& log) {
  if (!InUse(log)) return;
  const ssize_t ignored = write(log.fd, "\r\n", 2);
  (void)ignored;
  CloseRunLog(log);
}

void CloseRunLog(RunLog& log) {
  if (!InUse(log)) return;
  fsync(log.fd);
  close(log.fd);
  log.fd = -1;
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
