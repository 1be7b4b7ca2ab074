// The slow-sync shim of bench/payday: a preload library that holds every
// fsync and fdatasync a program makes KELVORAN_SLOW_SYNC_MS milliseconds (5
// when unset) longer than the system takes, as a slow card or disk would,
// and counts them. With KELVORAN_SLOW_SYNC_REPORT set to a file name, the
// count is written to that file at the program's exit (one line, the number
// of syncs), so that the benchmark sees how many syncs a run made.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kDefaultMilliseconds = 5;
constexpr long kNanosecondsPerMillisecond = 1000000;

std::atomic<unsigned long> syncs{0};

long Milliseconds() {
  const char* text = std::getenv("KELVORAN_SLOW_SYNC_MS");
  if (text == nullptr || *text == '\0') return kDefaultMilliseconds;
  return std::strtol(text, nullptr, 10);
}

// The extra time, slept whole however often a signal interrupts the sleep;
// the sync's own errno is kept.
void Hold() {
  ++syncs;
  const int saved = errno;
  const long ms = Milliseconds();
  timespec left{ms / 1000, (ms % 1000) * kNanosecondsPerMillisecond};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

using SyncFunction = int (*)(int);

SyncFunction Next(const char* name) { return reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, name)); }

// The count, at exit, to the report file.
__attribute__((destructor)) void Report() {
  const char* name = std::getenv("KELVORAN_SLOW_SYNC_REPORT");
  if (name == nullptr || *name == '\0') return;
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%lu\n", syncs.load());
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (length > 0 && write(fd, line, static_cast<size_t>(length)) < 0) {
    // nothing to do: the benchmark sees no count
  }
  close(fd);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const SyncFunction next = Next("fsync");
  const int result = next(fd);
  Hold();
  return result;
}

int fdatasync(int fd) {
  static const SyncFunction next = Next("fdatasync");
  const int result = next(fd);
  Hold();
  return result;
}

}  // extern "C"
