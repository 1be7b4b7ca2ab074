// The Windows side of the console's output: the settings found from the
// console and the environment, the console readied for the ECMA-48
// sequences and UTF-8 for the run (and put back at its end), and the buffer
// that the rendering (ecma48.cpp) fills sent when it is due. Output to a
// pipe or a file gets plain lines, as on any other platform.
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/terminal.h"
#include "host/host_files.h"

namespace kv {
namespace {

// What BeginConsoleOutput found and changed, for EndConsoleOutput.
struct SavedOutputMode {
  DWORD mode = 0;
  UINT codePage = 0;
  bool modeChanged = false;
  bool codePageChanged = false;
};
static_assert(sizeof(SavedOutputMode) <= sizeof(SavedTerminalMode::bytes));

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A console, not a pipe, a file or another character device (NUL).
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

// QueryPerformanceCounter, not GetTickCount64, which moves in steps of
// about 16 ms.
std::int64_t MonotonicMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return now.QuadPart / (frequency.QuadPart / 1000);
}

// As on POSIX: the 80 x 25 screen on a console at least that large, unless
// TERM says "dumb"; colours unless NO_COLOR is set. Windows sets no TERM,
// so a console without one counts as able to read the sequences (which
// BeginConsoleOutput switches on, and which take the screen back when the
// console cannot). UTF-8 where what is written is read as UTF-8: a console
// with that output code page (the run's console is switched to it), a pipe
// or a file where the system's ANSI code page is.
ConsoleSettings DetectConsoleSettings(int outFd, int inFd) {
  ConsoleSettings s;
  const HANDLE out = HandleOf(outFd);
  const bool console = IsConsole(out);
  const char* term = std::getenv("TERM");
  const bool usable = console && (term == nullptr || std::strcmp(term, "dumb") != 0);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool sized = usable && GetConsoleScreenBufferInfo(out, &info) != 0;
  // The visible window, not the buffer with its scroll-back: the sequences
  // address the window.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  s.screen = usable && (!sized || ScreenFits(columns, rows));
  const char* noColor = std::getenv("NO_COLOR");
  s.color = usable && (noColor == nullptr || *noColor == '\0');
  s.outputTerminal = console;
  s.utf8 = (console ? GetConsoleOutputCP() : GetACP()) == CP_UTF8;
  s.inputTerminal = IsConsole(HandleOf(inFd));
  s.errorTerminal = IsConsole(HandleOf(2));
  return s;
}

void BeginConsoleOutput(Console& c) {
  if (!c.settings.outputTerminal) return;
  const HANDLE out = HandleOf(c.out.fd);
  SavedOutputMode saved;
  if (GetConsoleMode(out, &saved.mode) == 0) return;
  if (c.settings.screen || c.settings.color) {
    const DWORD wanted = saved.mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    saved.modeChanged = wanted != saved.mode && SetConsoleMode(out, wanted) != 0;
    if (!saved.modeChanged && wanted != saved.mode) {
      // A console that reads no sequences gets plain lines without colour.
      c.settings.screen = false;
      c.settings.color = false;
    }
  }
  saved.codePage = GetConsoleOutputCP();
  saved.codePageChanged = saved.codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0;
  c.settings.utf8 = GetConsoleOutputCP() == CP_UTF8;
  std::memcpy(c.out.savedMode.bytes, &saved, sizeof saved);
  c.out.savedMode.valid = true;
}

void EndConsoleOutput(Console& c) {
  if (!c.out.savedMode.valid) return;
  SavedOutputMode saved;
  std::memcpy(&saved, c.out.savedMode.bytes, sizeof saved);
  if (saved.codePageChanged) SetConsoleOutputCP(saved.codePage);
  if (saved.modeChanged) SetConsoleMode(HandleOf(c.out.fd), saved.mode);
  c.out.savedMode.valid = false;
}

void FlushConsole(Console& c) {
  if (OutputFailed(c)) {
    c.out.buffer.clear();
    return;
  }
  c.out.pendingMs = -1;
  if (c.out.buffer.empty()) return;
  // What a pending stop leaves unwritten stays in the buffer for the next
  // flush. A console that is closed ends the run through its close event
  // (the signals' part), not here.
  const HostResult result = WriteFront(c.out.fd, c.out.buffer);
  if (Failed(result)) MarkOutputFailed(c, result.code, HostErrorText(result));
}

}  // namespace kv
