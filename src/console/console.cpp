// The console's model side: colours, the window, the cursor, and text written
// into the screen model (in plain mode only the cursor follows it), each
// change handed to the rendering.
#include "console/console.h"

#include <algorithm>

#include "console/terminal.h"
#include "program_exit.h"

namespace kv {
namespace {

// Output to a file or a pipe is sent when this much has gathered (and
// before waits and at the end).
constexpr std::size_t kPlainFlushSize = 8192;
// Output to a terminal is sent when this much has gathered, or when it has
// waited this long (checked at line ends and at the payday's steps), and
// before waits and at the end: few writes, and nothing a person would see
// late.
constexpr std::size_t kTerminalFlushSize = 16384;
constexpr std::int64_t kTerminalFlushMs = 50;

// Moves the cursor down one row, scrolling the window at its bottom (plain
// output has no cells to scroll).
void NextRow(Console& c) {
  Screen& s = c.screen;
  if (++s.row > s.bottom) {
    s.row = s.bottom;
    if (!c.settings.screen) return;
    ScrollWindowUp(s);
    RenderScroll(c);
  }
}

// Plain output: the cursor moves past `count` characters as on the screen,
// wrapping at the window's right edge and staying on its last row.
void AdvancePlainCursor(Screen& s, std::size_t count) {
  const std::size_t width = static_cast<std::size_t>(s.right - s.left + 1);
  const std::size_t across = static_cast<std::size_t>(s.col - s.left) + count;
  const std::size_t rowsDown = across / width;
  const std::size_t rowsLeft = static_cast<std::size_t>(s.bottom - s.row);
  s.col = s.left + static_cast<int>(across % width);
  s.row = rowsDown >= rowsLeft ? s.bottom : s.row + static_cast<int>(rowsDown);
}

}  // namespace

void InitConsole(Console& c, const ConsoleSettings& settings, int outFd, int inFd) {
  c = Console{};
  c.settings = settings;
  c.out.fd = outFd;
  c.in.fd = inFd;
  BeginConsoleOutput(c);
}

bool ScreenFits(int columns, int rows) {
  if (columns == 0 && rows == 0) return true;
  return columns >= kScreenColumns && rows >= kScreenRows;
}

void MarkOutputFailed(Console& c, int code, const std::string& text) {
  if (c.out.failure.code != 0) return;
  c.out.failure = OutputFailure{code, text};
  c.out.buffer.clear();
}

bool OutputFailed(const Console& c) { return c.out.failure.code != 0; }

void StopIfOutputFailed(const Console& c) {
  if (OutputFailed(c)) RunTimeError(c.out.failure.code, "console output: " + c.out.failure.text);
}

void SetForeground(Console& c, int colour) { c.screen.fg = static_cast<std::uint8_t>(colour & 0x0F); }

void SetBackground(Console& c, int colour) { c.screen.bg = static_cast<std::uint8_t>(colour & 0x07); }

void ClearWindow(Console& c) {
  if (c.settings.screen) BlankWindow(c.screen);
  c.screen.col = c.screen.left;
  c.screen.row = c.screen.top;
  RenderClear(c);
}

void SetWindow(Console& c, int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom)
    return;
  Screen& s = c.screen;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  s.col = left;
  s.row = top;
}

int CursorRow(const Console& c) { return c.screen.row - c.screen.top + 1; }

int CursorColumn(const Console& c) { return c.screen.col - c.screen.left + 1; }

void MoveCursor(Console& c, int col, int row) {
  Screen& s = c.screen;
  const int screenCol = s.left + col - 1;
  const int screenRow = s.top + row - 1;
  if (col < 1 || row < 1 || screenCol > s.right || screenRow > s.bottom) return;
  s.col = screenCol;
  s.row = screenRow;
}

void WriteText(Console& c, std::string_view text) {
  Screen& s = c.screen;
  if (!c.settings.screen) {
    // Plain output: the characters go straight to the output.
    RenderPlainText(c, text);
    AdvancePlainCursor(s, text.size());
    return;
  }
  // The characters up to the window's right edge at a time: one cursor
  // placing and one colour change at most for each such run.
  const std::uint8_t attr = CurrentAttr(s);
  std::size_t i = 0;
  while (i < text.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(s.right - s.col + 1, text.size() - i));
    for (int k = 0; k < count; ++k)
      CellAt(s, s.col + k, s.row) = Cell{static_cast<std::uint8_t>(text[i + k]), attr};
    RenderCells(c, s.col, s.row, text.substr(i, static_cast<std::size_t>(count)));
    i += static_cast<std::size_t>(count);
    s.col += count;
    if (s.col > s.right) {
      s.col = s.left;
      NextRow(c);
    }
  }
}

void WriteLineEnd(Console& c) {
  c.screen.col = c.screen.left;
  NextRow(c);
  RenderLineEnd(c);
}

void WriteLine(Console& c, const std::string& text) {
  WriteText(c, text);
  WriteLineEnd(c);
}

void FlushConsoleWhenDue(Console& c) {
  TerminalOutput& out = c.out;
  if (out.buffer.empty()) return;
  if (!c.settings.outputTerminal) {
    if (out.buffer.size() >= kPlainFlushSize) FlushConsole(c);
    return;
  }
  if (out.buffer.size() >= kTerminalFlushSize) {
    FlushConsole(c);
    return;
  }
  const std::int64_t now = MonotonicMs();
  if (out.pendingMs < 0)
    out.pendingMs = now;
  else if (now - out.pendingMs >= kTerminalFlushMs)
    FlushConsole(c);
}

void FinishConsole(Console& c) {
  RenderCursor(c);
  FlushConsole(c);
  EndConsoleOutput(c);
}

}  // namespace kv
