// Tests of the console writing into a file: windows, wrapping and scrolling
// in both modes, plain lines, the terminal's sequences and when output is
// sent.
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
  s.outputTerminal = true;
  s.utf8 = true;
  return s;
}

// The window, the wrapping and the cursor are the same in both modes; the
// cells are kept on the screen only.
TEST(ConsoleTest, WindowsScrollAndWrap) {
  for (const bool screen : {false, true}) {
    SCOPED_TRACE(screen ? "screen" : "plain");
    TestConsole t(screen ? Terminal() : Plain());
    Console& c = t.console;
    ClearWindow(c);
    WriteLine(c, "banner 1");
    WriteLine(c, "banner 2");
    SetWindow(c, 1, 3, 80, 6);
    EXPECT_EQ(CursorRow(c), 1);
    for (int i = 1; i <= 10; ++i) WriteLine(c, "line " + std::to_string(i));
    EXPECT_EQ(CursorRow(c), 4);
    EXPECT_EQ(CursorColumn(c), 1);
    WriteText(c, std::string(85, 'x'));  // wraps once, on the window's last row
    EXPECT_EQ(CursorRow(c), 4);
    EXPECT_EQ(CursorColumn(c), 6);
    WriteText(c, std::string(400, 'y'));  // five more rows down: stays on the last
    EXPECT_EQ(CursorRow(c), 4);
    EXPECT_EQ(CursorColumn(c), 6);
    WriteLineEnd(c);
    if (screen) {
      EXPECT_EQ(t.Row(1), "banner 1");
      EXPECT_EQ(t.Row(2), "banner 2");
      EXPECT_EQ(t.Row(3), std::string(80, 'y'));
      EXPECT_EQ(t.Row(5), "yyyyy");
      EXPECT_EQ(t.Row(6), "");
    }

    SetWindow(c, 10, 10, 19, 12);  // ten columns wide: wraps at its right edge
    WriteText(c, "abcdefghijKLM");
    EXPECT_EQ(CursorRow(c), 2);
    EXPECT_EQ(CursorColumn(c), 4);
    WriteText(c, "nopqrstuvwxyz");
    EXPECT_EQ(CursorRow(c), 3);
    EXPECT_EQ(CursorColumn(c), 7);
    if (screen) {
      EXPECT_EQ(t.Row(10), std::string(9, ' ') + "abcdefghij");
      EXPECT_EQ(t.Row(11), std::string(9, ' ') + "KLMnopqrst");
      EXPECT_EQ(t.Row(12), std::string(9, ' ') + "uvwxyz");
    }
    MoveCursor(c, 10, 3);
    WriteText(c, "!");  // the window's last cell: the window scrolls
    EXPECT_EQ(CursorRow(c), 3);
    EXPECT_EQ(CursorColumn(c), 1);
    if (screen) {
      EXPECT_EQ(t.Row(10), std::string(9, ' ') + "KLMnopqrst");
      EXPECT_EQ(t.Row(11), std::string(9, ' ') + "uvwxyz   !");
      EXPECT_EQ(t.Row(12), "");
    }
  }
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

TEST(ConsoleTest, PlainModeWritesColoursOnlyWhenTheyChange) {
  ConsoleSettings s = Plain();
  s.color = true;  // a terminal too small for the screen
  s.utf8 = true;
  TestConsole t(s);
  Console& c = t.console;
  SetForeground(c, 10);
  WriteText(c, "ab");
  WriteText(c, "\xFE");
  SetForeground(c, 2);
  WriteText(c, "cd");
  WriteLineEnd(c);
  SetBackground(c, 1);
  WriteLine(c, "e");
  EXPECT_EQ(t.Written(), "\x1b[0;92;40mab\u25A0\x1b[0;32;40mcd\n\x1b[0;32;44me\n");
}

// On the screen a full-width window scrolls by a line feed on its last row,
// in a scroll region set once while the window stays, and reset at the end.
TEST(ConsoleTest, TerminalScrollRegionStaysWhileTheWindowDoes) {
  TestConsole t(Terminal());
  Console& c = t.console;
  ClearWindow(c);
  SetWindow(c, 1, 3, 80, 4);
  for (const char* line : {"a", "b", "c", "d"}) WriteLine(c, line);
  SetWindow(c, 1, 6, 80, 7);
  WriteLine(c, "e");
  WriteLine(c, "f");
  WriteText(c, std::string(80, 'g'));  // the cursor waits past the edge: placed again
  SetWindow(c, 1, 1, 80, 25);
  MoveCursor(c, 1, 24);
  FinishConsole(c);
  EXPECT_EQ(t.Written(),
            "\x1b[0;37;40m\x1b[H\x1b[2J"
            "\x1b[3;1Ha\x1b[4;1Hb"  // rows 3 and 4
            "\x1b[3;4r\x1b[4;1H\n"  // the region, and the first scroll
            "c\r\nd\r\n"            // the next ones: back to column 1, a line feed
            "\x1b[6;1He\x1b[7;1Hf"  // a new window
            "\x1b[6;7r\x1b[7;1H\n" +
                std::string(80, 'g') + "\x1b[7;1H\n" +  // wrapped: the window scrolls
                "\x1b[r\x1b[24;1H");                    // the whole screen again, the cursor
}

// On a terminal, output is sent by size and by age; elsewhere by size; and
// always when flushed.
TEST(ConsoleTest, OutputIsSentBySizeAndAge) {
  for (const bool screen : {false, true}) {
    SCOPED_TRACE(screen ? "screen" : "plain on a terminal");
    ConsoleSettings s = screen ? Terminal() : Plain();
    s.outputTerminal = true;
    TestConsole t(s);
    Console& c = t.console;
    WriteLine(c, "first");
    EXPECT_EQ(ReadTestFile(t.path), "") << "a line is not sent at once";
    DelayMs(60);
    WriteLine(c, "second");
    EXPECT_NE(ReadTestFile(t.path).find("second"), std::string::npos) << "50 ms later it is";
    WriteText(c, std::string(20000, 'x'));
    WriteLineEnd(c);
    EXPECT_NE(ReadTestFile(t.path).find(std::string(20000, 'x')), std::string::npos) << "16 KiB are";
    WriteText(c, "third");
    FlushConsole(c);
    EXPECT_NE(ReadTestFile(t.path).find("third"), std::string::npos);
    WriteLine(c, "fourth");
    FlushConsoleWhenDue(c);
    EXPECT_EQ(ReadTestFile(t.path).find("fourth"), std::string::npos);
    DelayMs(60);
    FlushConsoleWhenDue(c);  // with no line written meanwhile
    EXPECT_NE(ReadTestFile(t.path).find("fourth"), std::string::npos);
  }
  TestConsole t(Plain());
  WriteLine(t.console, std::string(100, 'p'));
  DelayMs(60);
  WriteLine(t.console, std::string(100, 'q'));
  EXPECT_EQ(ReadTestFile(t.path), "") << "a file gets whole buffers";
  WriteLine(t.console, std::string(8192, 'r'));
  EXPECT_EQ(ReadTestFile(t.path).size(), 100 + 100 + 8192 + 3u);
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
  std::string all;
  for (int ch = 0; ch < 256; ++ch) all += static_cast<char>(ch);
  std::vector<std::string> texts = {all, all + all, "plain text", "\x01", ""};
  // every byte at every place of a plain text longer than two words of
  // eight bytes, which are looked at a word at a time
  for (int ch = 0; ch < 256; ++ch)
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(ch);
      texts.push_back(text);
    }
  for (const std::string& text : texts)
    for (const bool u : {true, false}) {
      std::string each, runs = "kept";
      for (char ch : text) AppendGlyph(each, static_cast<std::uint8_t>(ch), u);
      AppendGlyphs(runs, text, u);
      EXPECT_EQ(runs, "kept" + each);
    }
  EXPECT_EQ(ascii, "*-??A?");
  for (int ch = 0; ch < 256; ++ch) {
    std::string s;
    AppendGlyph(s, static_cast<std::uint8_t>(ch), true);
    for (unsigned char b : s) ASSERT_FALSE(b < 0x20 || b == 0x7F) << ch;
  }
}

}  // namespace
}  // namespace kv
