// The POSIX side of the diagnostics: whether standard error is the systemd
// journal.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "diagnostics/diagnostics.h"
#include "signals/interrupted.h"

namespace kv {

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  struct stat info;
  if (Uninterrupted([&] { return fstat(2, &info); }) != 0) return false;
  return std::string(stream) == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace kv
