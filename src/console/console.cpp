#include "console/console.h"

#include "console/terminal_posix.h"
#include "program_exit.h"

namespace kv {
namespace {

// Moves the cursor down one row, scrolling the window at its bottom.
void NextRow(Console& c) {
  Screen& s = c.screen;
  if (++s.row > s.bottom) {
    s.row = s.bottom;
    ScrollWindowUp(s);
    RenderScroll(c);
  }
}

}  // namespace

void InitConsole(Console& c, const ConsoleSettings& settings, int outFd, int inFd) {
  c = Console{};
  c.settings = settings;
  c.out.fd = outFd;
  c.in.fd = inFd;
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
  BlankWindow(c.screen);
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

void WriteText(Console& c, const std::string& text) {
  Screen& s = c.screen;
  for (char ch : text) {
    CellAt(s, s.col, s.row) = Cell{static_cast<std::uint8_t>(ch), CurrentAttr(s)};
    RenderCell(c, s.col, s.row);
    if (++s.col > s.right) {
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

void FinishConsole(Console& c) {
  RenderCursor(c);
  FlushConsole(c);
}

}  // namespace kv
