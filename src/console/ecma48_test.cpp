// Tests of the ECMA-48 rendering: the bytes a few changes of the screen
// model put into the output buffer, read from the buffer itself before
// anything is sent.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/terminal.h"

namespace kv {
namespace {

// The 80 x 25 screen in colour, with output that is no terminal (nothing is
// sent by age) and no descriptor: the buffer holds all that was rendered.
Console ScreenConsole(bool utf8) {
  ConsoleSettings s;
  s.screen = true;
  s.color = true;
  s.utf8 = utf8;
  Console c;
  InitConsole(c, s, -1, -1);
  return c;
}

struct Case {
  const char* name;
  void (*changes)(Console&);
  std::string expected;
  bool utf8 = true;
};

const Case kCases[] = {
    {"a cleared screen in the colours set, then text where the cursor stands",
     [](Console& c) {
       SetBackground(c, 1);
       SetForeground(c, 14);
       ClearWindow(c);
       WriteText(c, "ab");
       WriteText(c, "cd");  // just after the last: no cursor move
     },
     "\x1b[0;93;44m\x1b[H\x1b[2Jabcd"},
    {"a cursor move and a colour change only where they change",
     [](Console& c) {
       ClearWindow(c);
       MoveCursor(c, 5, 3);
       SetForeground(c, 12);
       WriteText(c, "x");
       WriteText(c, "y");
       SetForeground(c, 8);
       SetBackground(c, 6);
       WriteText(c, "z");
     },
     "\x1b[0;37;40m\x1b[H\x1b[2J\x1b[3;5H\x1b[0;91;40mxy\x1b[0;90;43mz"},
    {"a line ended on the last row scrolls the screen in a region of all its rows",
     [](Console& c) {
       ClearWindow(c);
       MoveCursor(c, 1, 25);
       WriteLine(c, "last");
       WriteText(c, "next");
     },
     "\x1b[0;37;40m\x1b[H\x1b[2J\x1b[25;1Hlast\x1b[1;25r\x1b[25;1H\nnext"},
    {"a narrow window is cleared and scrolled row by row",
     [](Console& c) {
       SetWindow(c, 10, 2, 11, 3);
       ClearWindow(c);
       WriteText(c, "ab");
       WriteText(c, "cd");  // the window's last cell: it scrolls
     },
     "\x1b[2;10H\x1b[0;37;40m  \x1b[3;10H  "  // the clear
     "\x1b[2;10Hab\x1b[3;10Hcd"               // the text
     "\x1b[2;10Hcd\x1b[3;10H  "},             // the scroll: both rows again
    {"before the screen is cleared: lines as they come, the colours given back",
     [](Console& c) {
       SetForeground(c, 10);
       WriteLine(c, "one");
       RenderCursor(c);
     },
     "\x1b[0;92;40mone\r\n\x1b[0m"},
    {"the cursor put where the model has it, in its colours",
     [](Console& c) {
       ClearWindow(c);
       WriteText(c, "x");
       MoveCursor(c, 1, 24);
       SetForeground(c, 3);
       RenderCursor(c);
     },
     "\x1b[0;37;40m\x1b[H\x1b[2Jx\x1b[24;1H\x1b[0;36;40m"},
    {"code page 437 glyphs in UTF-8", [](Console& c) { WriteText(c, "\xFE\xC4\x01"); },
     "\x1b[0;37;40m\u25A0\u2500\u263A"},
    {"their look-alikes elsewhere", [](Console& c) { WriteText(c, "\xFE\xC4\x01"); }, "\x1b[0;37;40m*-?",
     false},
};

TEST(Ecma48Test, ScreenChangesWriteTheirSequences) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    Console c = ScreenConsole(k.utf8);
    k.changes(c);
    EXPECT_EQ(c.out.buffer, k.expected);
  }
}

// Without colours the same changes place the cursor and clear, and write
// no colour sequence.
TEST(Ecma48Test, NoColourWritesPositionsOnly) {
  Console c = ScreenConsole(true);
  c.settings.color = false;
  SetForeground(c, 12);
  ClearWindow(c);
  MoveCursor(c, 5, 3);
  WriteText(c, "x");
  RenderCursor(c);
  EXPECT_EQ(c.out.buffer, "\x1b[H\x1b[2J\x1b[3;5Hx");
}

}  // namespace
}  // namespace kv
