// The POSIX side of the diagnostics: whether standard error is the systemd
// journal, and the lines written there.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/diagnostics.h"

namespace kv {

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  struct stat info;
  if (fstat(2, &info) != 0) return false;
  return std::string(stream) == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

void ShowWarnings(Warnings& warnings) {
  const bool journal = StandardErrorIsJournal();
  for (; warnings.shown < warnings.lines.size(); ++warnings.shown) {
    const DiagnosticLine& line = warnings.lines[warnings.shown];
    std::fputs(LineFor(line.priority, line.text, journal).c_str(), stderr);
  }
  std::fflush(stderr);
}

void WriteErrorLine(Priority priority, const std::string& text) {
  std::fputs(LineFor(priority, text, StandardErrorIsJournal()).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace kv
