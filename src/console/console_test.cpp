#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/cp437.h"
#include "test_support/temp_dir.h"

namespace kv {
namespace {

// A console writing into a file, with the given settings.
struct TestConsole {
  explicit TestConsole(ConsoleSettings settings) {
    path = dir.path + "/out";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    InitConsole(console, settings, fd, -1);
  }
  ~TestConsole() { close(fd); }
  std::string Written() {
    FlushConsole(console);
    return ReadTestFile(path);
  }
  std::string Row(int row) const {
    std::string s;
    for (int col = 1; col <= kScreenColumns; ++col)
      s += static_cast<char>(CellAt(console.screen, col, row).ch);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  TempDir dir;
  std::string path;
  int fd = -1;
  Console console;
};

ConsoleSettings Plain() { return ConsoleSettings{}; }
ConsoleSettings Terminal() {
  ConsoleSettings s;
  s.screen = true;
  s.color = true;
  s.lineBuffered = true;
  s.utf8 = true;
  return s;
}

TEST(ConsoleTest, WindowsScrollAndWrap) {
  TestConsole t(Plain());
  Console& c = t.console;
  ClearWindow(c);
  WriteLine(c, "banner 1");
  WriteLine(c, "banner 2");
  SetWindow(c, 1, 3, 80, 6);
  EXPECT_EQ(CursorRow(c), 1);
  for (int i = 1; i <= 10; ++i) WriteLine(c, "line " + std::to_string(i));
  EXPECT_EQ(t.Row(1), "banner 1");
  EXPECT_EQ(t.Row(2), "banner 2");
  EXPECT_EQ(t.Row(3), "line 8");
  EXPECT_EQ(t.Row(5), "line 10");
  EXPECT_EQ(t.Row(6), "");
  EXPECT_EQ(CursorRow(c), 4);

  SetWindow(c, 10, 10, 19, 11);  // ten columns wide: wraps at its right edge
  WriteText(c, "abcdefghijKLM");
  EXPECT_EQ(t.Row(10), std::string(9, ' ') + "abcdefghij");
  EXPECT_EQ(t.Row(11), std::string(9, ' ') + "KLM");
  EXPECT_EQ(CursorColumn(c), 4);
}

TEST(ConsoleTest, BadWindowsAndCursorPlacesChangeNothing) {
  TestConsole t(Plain());
  Console& c = t.console;
  SetWindow(c, 1, 5, 80, 23);
  MoveCursor(c, 3, 2);
  const Screen before = c.screen;
  SetWindow(c, 1, 24, 80, 23);  // top below bottom
  SetWindow(c, 0, 1, 80, 25);
  SetWindow(c, 1, 1, 81, 25);
  SetWindow(c, 50, 1, 40, 25);
  SetWindow(c, 1, 1, 80, 26);
  MoveCursor(c, 1, 20);  // outside the window
  MoveCursor(c, 81, 1);
  MoveCursor(c, 0, 1);
  EXPECT_EQ(c.screen.left, before.left);
  EXPECT_EQ(c.screen.top, before.top);
  EXPECT_EQ(c.screen.bottom, before.bottom);
  EXPECT_EQ(c.screen.col, before.col);
  EXPECT_EQ(c.screen.row, before.row);
  SetWindow(c, 1, 1, 80, 25);
  MoveCursor(c, 1, 24);
  EXPECT_EQ(c.screen.row, 24);
  EXPECT_EQ(c.screen.col, 1);
}

TEST(ConsoleTest, PlainModeWritesLinesAndNoEscapes) {
  TestConsole t(Plain());
  Console& c = t.console;
  SetForeground(c, 14);
  ClearWindow(c);
  WriteText(c, "\xFE x\x1b[2J");
  WriteLineEnd(c);
  SetWindow(c, 1, 3, 80, 4);
  MoveCursor(c, 1, 2);
  WriteLine(c, "\xC4\x01");
  EXPECT_EQ(t.Written(), "* x?[2J\n-?\n");
}

TEST(ConsoleTest, TerminalModeShowsControlBytesAsGlyphs) {
  TestConsole t(Terminal());
  Console& c = t.console;
  ClearWindow(c);
  WriteText(c, std::string("\x1b[31m\x07\x00\x7f", 8));
  const std::string out = t.Written();
  // The only escape sequences are the console's own; the text's ESC is a glyph.
  std::string expectedText;
  AppendGlyph(expectedText, 0x1b, true);
  expectedText += "[31m";
  AppendGlyph(expectedText, 0x07, true);
  AppendGlyph(expectedText, 0x00, true);
  AppendGlyph(expectedText, 0x7f, true);
  EXPECT_NE(out.find(expectedText), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\x7f'), std::string::npos);
  EXPECT_EQ(out.find(std::string(1, '\0')), std::string::npos);
}

TEST(ConsoleTest, NoColorKeepsPositioningButDropsColours) {
  ConsoleSettings s = Terminal();
  s.color = false;
  TestConsole t(s);
  Console& c = t.console;
  SetForeground(c, 12);
  ClearWindow(c);
  WriteLine(c, "x");
  FinishConsole(c);
  const std::string out = t.Written();
  EXPECT_NE(out.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.find('m'), std::string::npos) << "no SGR sequence";
}

TEST(Cp437Test, GlyphsAndLookAlikes) {
  std::string utf8, ascii;
  for (int ch : {0xFE, 0xC4, 0x01, 0x7F, int{'A'}, 0x84}) {
    AppendGlyph(utf8, static_cast<std::uint8_t>(ch), true);
    AppendGlyph(ascii, static_cast<std::uint8_t>(ch), false);
  }
  EXPECT_EQ(utf8, "\u25A0\u2500\u263A\u2302A\u00E4");
  EXPECT_EQ(ascii, "*-??A?");
  for (int ch = 0; ch < 256; ++ch) {
    std::string s;
    AppendGlyph(s, static_cast<std::uint8_t>(ch), true);
    for (unsigned char b : s) ASSERT_FALSE(b < 0x20 || b == 0x7F) << ch;
  }
}

}  // namespace
}  // namespace kv
