// The POSIX side of the diagnostics: whether standard error is the systemd
// journal, and the lines written there.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "diagnostics/diagnostics.h"
#include "host/host_files.h"
#include "signals/interrupted.h"

namespace kv {
namespace {

// One whole line on standard error, written through the host layer so that
// an interrupted write is made again. A line that cannot be written is lost:
// there is nowhere left to say so.
void WriteStandardError(const std::string& line) { WriteAll(2, line); }

}  // namespace

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  struct stat info;
  if (Uninterrupted([&] { return fstat(2, &info); }) != 0) return false;
  return std::string(stream) == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

void ShowWarnings(Warnings& warnings) {
  const bool journal = StandardErrorIsJournal();
  for (; warnings.shown < warnings.lines.size(); ++warnings.shown) {
    const DiagnosticLine& line = warnings.lines[warnings.shown];
    WriteStandardError(LineFor(line.priority, line.text, journal));
  }
}

void WriteErrorLine(Priority priority, const std::string& text) {
  WriteStandardError(LineFor(priority, text, StandardErrorIsJournal()));
}

}  // namespace kv
