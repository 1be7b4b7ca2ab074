// The console's model changes rendered as ECMA-48/xterm sequences: colours,
// cursor moves, scroll regions and clearing for the 80 x 25 screen, and the
// colours of plain lines. It only appends to the output buffer; sending it
// is the platform's (FlushConsole, FlushConsoleWhenDue).
#include <cstdint>
#include <string>

#include "console/cp437.h"
#include "console/terminal.h"
#include "text/text.h"

namespace kv {
namespace {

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

void RenderCells(Console& c, int col, int row, std::string_view chars) {
  if (chars.empty()) return;
  TerminalOutput& out = c.out;
  const bool anchored = Anchored(c);
  if (anchored && (!out.cursorKnown || out.col != col || out.row != row))
    AppendCursorMove(out.buffer, col, row);
  AppendColours(c, CellAt(c.screen, col, row).attr);
  AppendGlyphs(out.buffer, chars, c.settings.utf8);
  if (!anchored) return;
  out.col = col + static_cast<int>(chars.size());
  out.row = row;
  out.cursorKnown = out.col <= kScreenColumns;  // past the edge: pending wrap
}

void RenderPlainText(Console& c, std::string_view text) {
  AppendColours(c, CurrentAttr(c.screen));
  AppendGlyphs(c.out.buffer, text, c.settings.utf8);
}

void RenderLineEnd(Console& c) {
  if (!c.settings.screen)
    c.out.buffer += '\n';
  else if (!c.out.anchored)
    c.out.buffer += "\r\n";
  FlushConsoleWhenDue(c);
}

void RenderScroll(Console& c) {
  if (!Anchored(c)) return;
  const Screen& s = c.screen;
  if (WindowIsFullWidth(s)) {
    // The terminal scrolls the window: a line feed on its last row, within a
    // scroll region of its rows, which stays set while the window does.
    TerminalOutput& out = c.out;
    std::string& b = out.buffer;
    if (out.regionTop != s.top || out.regionBottom != s.bottom) {
      b += "\x1b[";
      AppendDecimal(b, s.top);
      b += ';';
      AppendDecimal(b, s.bottom);
      b += 'r';
      out.regionTop = s.top;
      out.regionBottom = s.bottom;
      out.cursorKnown = false;  // setting the region puts the cursor home
    }
    if (!out.cursorKnown || out.row != s.bottom)
      AppendCursorMove(b, 1, s.bottom);
    else if (out.col != 1)
      b += '\r';
    AppendColours(c, CurrentAttr(s));  // the new row is blanked in these colours
    b += '\n';
    out.cursorKnown = true;
    out.col = 1;
    out.row = s.bottom;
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
  if (out.regionTop != 0) {
    // The whole screen scrolls again, as the terminal was found.
    out.buffer += "\x1b[r";
    out.regionTop = 0;
    out.regionBottom = 0;
    out.cursorKnown = false;
  }
  if (!out.cursorKnown || out.col != s.col || out.row != s.row) {
    AppendCursorMove(out.buffer, s.col, s.row);
    out.cursorKnown = true;
    out.col = s.col;
    out.row = s.row;
  }
  AppendColours(c, CurrentAttr(s));
}

void WriteConsoleBytes(Console& c, const std::string& bytes) {
  c.out.buffer += bytes;
  FlushConsole(c);
}

}  // namespace kv
