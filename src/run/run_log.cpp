#include "run/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/terminal_posix.h"
#include "text/host_files_posix.h"

namespace kv {

bool OpenRunLog(RunLog& log) {
  const HostPath host = ResolveHostPath(kRunLogName);
  int fd = open(host.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) fd = open(host.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  log.fd = fd;
  log.InUse = true;
  return true;
}

void WriteRunLogLine(RunLog& log, const Text& line) {
  if (!log.InUse) return;
  WriteAllOrFail(log.fd, line + "\r\n",
                 "writing "
                 "KELVORAN.LOG");
}

void EndRunLog(RunLog& log) {
  if (!log.InUse) return;
  const ssize_t ignored = write(log.fd, "\r\n", 2);
  (void)ignored;
  CloseRunLog(log);
}

void CloseRunLog(RunLog& log) {
  if (!log.InUse) return;
  fsync(log.fd);
  close(log.fd);
  log.fd = -1;
  log.InUse = false;
}

}  // namespace kv
