// The POSIX side of the console's output: the settings found from the
// terminal and the environment, and the buffer that the rendering
// (ecma48.cpp) fills sent when it is due.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/terminal.h"
#include "host/host_files.h"
#include "program_exit.h"

namespace kv {
namespace {

// A terminal that was hung up, or a pseudo-terminal whose other side closed,
// reports POLLHUP.
bool TerminalHungUp(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

}  // namespace

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

ConsoleSettings DetectConsoleSettings(int outFd, int inFd) {
  ConsoleSettings s;
  const char* term = std::getenv("TERM");
  const bool terminal = isatty(outFd) == 1;
  const bool usable = terminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  winsize size{};
  const bool sized = usable && ioctl(outFd, TIOCGWINSZ, &size) == 0;
  s.screen = usable && (!sized || ScreenFits(size.ws_col, size.ws_row));
  const char* noColor = std::getenv("NO_COLOR");
  s.color = usable && (noColor == nullptr || *noColor == '\0');
  s.outputTerminal = terminal;
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  s.inputTerminal = isatty(inFd) == 1;
  s.errorTerminal = isatty(2) == 1;
  return s;
}

// A terminal needs no mode of its own for output: the sequences written
// set everything, and RenderCursor puts back what they changed.
void BeginConsoleOutput(Console&) {}
void EndConsoleOutput(Console&) {}

void FlushConsole(Console& c) {
  if (OutputFailed(c)) {
    c.out.buffer.clear();
    return;
  }
  c.out.pendingMs = -1;
  if (c.out.buffer.empty()) return;
  // An interrupted write with a stop pending leaves the rest in the buffer
  // for the next flush.
  const HostResult result = WriteFront(c.out.fd, c.out.buffer);
  if (Failed(result)) {
    // A terminal that hangs up fails the writes (EIO) a moment before its
    // SIGHUP arrives, if it arrives at all: the hang-up ends the run as that
    // signal does, whichever is seen first.
    if (c.settings.outputTerminal && TerminalHungUp(c.out.fd)) NoteStopSignal(SIGHUP);
    MarkOutputFailed(c, result.code, HostErrorText(result));
  }
}

}  // namespace kv
