// The services of the run that every step calls: the progress lines the
// console and the run log share.
#include "run/run.h"

#include "console/console.h"
#include "runlog/run_log.h"

namespace kv {

void WriteReportLine(Run& run, const Text& line) {
  WriteLine(run.console, line);
  WriteRunLogLine(run.log, line);
}

void WriteProgressLine(Run& run, int colour, const Text& line) {
  SetForeground(run.console, colour);
  WriteReportLine(run, line);
}

}  // namespace kv
