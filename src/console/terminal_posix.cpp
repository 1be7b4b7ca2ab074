#include "console/terminal_posix.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "program_exit.h"
#include "text/host_files_posix.h"
#include "text/text.h"

namespace kv {
namespace {

// Plain output is flushed when this much has gathered (and before waits).
constexpr std::size_t kPlainFlushSize = 8192;

// ANSI colour numbers of the DOS palette's first eight colours.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendCursorMove(std::string& out, int col, int row) {
  out += "\x1b[";
  AppendDecimal(out, row);
  out += ';';
  AppendDecimal(out, col);
  out += 'H';
}

void AppendColours(Console& c, std::uint8_t attr) {
  TerminalOutput& out = c.out;
  if (!c.settings.color || (out.attrKnown && out.attr == attr)) return;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  out.buffer += "\x1b[0;";
  AppendDecimal(out.buffer, (fg < 8 ? 30 : 90) + kAnsiOfDos[fg & 7]);
  out.buffer += ';';
  AppendDecimal(out.buffer, 40 + kAnsiOfDos[bg]);
  out.buffer += 'm';
  out.attr = attr;
  out.attrKnown = true;
}

bool Anchored(const Console& c) { return c.settings.screen && c.out.anchored; }

void AppendRow(Console& c, int row, int left, int right) {
  AppendCursorMove(c.out.buffer, left, row);
  for (int col = left; col <= right; ++col) {
    const Cell& cell = CellAt(c.screen, col, row);
    AppendColours(c, cell.attr);
    AppendGlyph(c.out.buffer, cell.ch, c.settings.utf8);
  }
  c.out.cursorKnown = false;
}

}  // namespace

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
  s.lineBuffered = terminal;
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  s.inputTerminal = isatty(inFd) == 1;
  return s;
}

void RenderCell(Console& c, int col, int row) {
  const Cell& cell = CellAt(c.screen, col, row);
  TerminalOutput& out = c.out;
  if (Anchored(c)) {
    if (!out.cursorKnown || out.col != col || out.row != row) AppendCursorMove(out.buffer, col, row);
    AppendColours(c, cell.attr);
    AppendGlyph(out.buffer, cell.ch, c.settings.utf8);
    out.col = col + 1;
    out.row = row;
    out.cursorKnown = out.col <= kScreenColumns;  // past the edge: pending wrap
    return;
  }
  AppendColours(c, cell.attr);
  AppendGlyph(out.buffer, cell.ch, c.settings.utf8);
}

void RenderLineEnd(Console& c) {
  if (!c.settings.screen) {
    c.out.buffer += '\n';
    if (c.settings.lineBuffered || c.out.buffer.size() >= kPlainFlushSize) FlushConsole(c);
    return;
  }
  if (!c.out.anchored) c.out.buffer += "\r\n";
  FlushConsole(c);
}

void RenderScroll(Console& c) {
  if (!Anchored(c)) return;
  const Screen& s = c.screen;
  if (WindowIsFullWidth(s)) {
    std::string& b = c.out.buffer;
    b += "\x1b[";
    AppendDecimal(b, s.top);
    b += ';';
    AppendDecimal(b, s.bottom);
    b += 'r';
    AppendCursorMove(b, 1, s.bottom);
    AppendColours(c, CurrentAttr(s));
    b += '\n';
    b += "\x1b[r";
    c.out.cursorKnown = false;
    return;
  }
  for (int row = s.top; row <= s.bottom; ++row) AppendRow(c, row, s.left, s.right);
}

void RenderClear(Console& c) {
  if (!c.settings.screen) return;
  c.out.anchored = true;
  const Screen& s = c.screen;
  if (s.left == 1 && s.top == 1 && s.right == kScreenColumns && s.bottom == kScreenRows) {
    AppendColours(c, CurrentAttr(s));
    c.out.buffer += "\x1b[H\x1b[2J";
    c.out.cursorKnown = true;
    c.out.col = 1;
    c.out.row = 1;
    return;
  }
  for (int row = s.top; row <= s.bottom; ++row) AppendRow(c, row, s.left, s.right);
}

void RenderCursor(Console& c) {
  if (!Anchored(c)) {
    // Lines written before the screen was taken over: give the terminal its
    // own colours back.
    if (c.out.attrKnown && c.settings.color) c.out.buffer += "\x1b[0m";
    c.out.attrKnown = false;
    return;
  }
  TerminalOutput& out = c.out;
  const Screen& s = c.screen;
  if (!out.cursorKnown || out.col != s.col || out.row != s.row) {
    AppendCursorMove(out.buffer, s.col, s.row);
    out.cursorKnown = true;
    out.col = s.col;
    out.row = s.row;
  }
  AppendColours(c, CurrentAttr(s));
}

void FlushConsole(Console& c) {
  if (OutputFailed(c)) {
    c.out.buffer.clear();
    return;
  }
  if (c.out.buffer.empty()) return;
  // An interrupted write with a stop pending leaves the rest in the buffer
  // for the next flush.
  const HostResult result = WriteFront(c.out.fd, c.out.buffer);
  if (Failed(result)) MarkOutputFailed(c, result.code, HostErrorText(result));
}

void WriteConsoleBytes(Console& c, const std::string& bytes) {
  c.out.buffer += bytes;
  FlushConsole(c);
}

}  // namespace kv
