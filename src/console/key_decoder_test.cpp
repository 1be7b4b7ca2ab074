// Tests of the key decoder: sequences to scan codes, a lone ESC and plain
// bytes, mouse reports, and a console's key records.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Each row is a complete sequence whose last byte settles the key. Modifier parameters don't
// change the result: "ESC [ 1 ; 5 A" is decided by its letter alone, and "ESC [ 15 ; 5 ~" uses
// only its first number, 59 + 15 - 11 = 63. The numbers skip 16, so 15 gives 63 and 17 gives 64.
TEST(KeyDecoderTest, SequencesBecomeScanCodes) {
  struct Case {
    std::string bytes;
    int scan;
  } cases[] = {
      {"\x1b[A", 72},     {"\x1b[B", 80},   {"\x1b[D", 75},   {"\x1b[C", 77},    {"\x1bOA", 72},
      {"\x1b[H", 71},     {"\x1b[1~", 71},  {"\x1bOH", 71},   {"\x1b[7~", 71},   {"\x1b[F", 79},
      {"\x1b[4~", 79},    {"\x1b[5~", 73},  {"\x1b[6~", 81},  {"\x1b[2~", 82},   {"\x1b[3~", 83},
      {"\x1bOP", 59},     {"\x1bOQ", 60},   {"\x1bOR", 61},   {"\x1bOS", 62},    {"\x1b[15~", 63},
      {"\x1b[17~", 64},   {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67},  {"\x1b[21~", 68},
      {"\x1b[11~", 59},   {"\x1b[[A", 59},  {"\x1b[[E", 63},  {"\x1b[1;5A", 72}, {"\x1b[1;2P", 59},
      {"\x1b[15;5~", 63},
  };
  for (const Case& c : cases) {
    // With more bytes still possible, a finished sequence must decode at once instead of waiting
    // as kIncomplete.
    const Decoded d = DecodeTerminalInput(c.bytes, true);
    // The message leaves out the leading ESC, so a failure prints readable text and sends no
    // sequence to the terminal.
    EXPECT_EQ(d.kind, Decoded::kKey) << c.bytes.substr(1);
    EXPECT_EQ(d.consumed, c.bytes.size()) << c.bytes.substr(1);
    EXPECT_EQ(d.key.ch, 0) << c.bytes.substr(1);
    EXPECT_EQ(d.key.scan, c.scan) << c.bytes.substr(1);
  }
}

TEST(KeyDecoderTest, LoneEscapeAndPlainBytes) {
  // A lone ESC may be the start of a sequence, so it is a key only once nothing more is expected.
  EXPECT_EQ(DecodeTerminalInput("\x1b", true).kind, Decoded::kIncomplete);
  const Decoded esc = DecodeTerminalInput("\x1b", false);
  EXPECT_EQ(esc.kind, Decoded::kKey);
  EXPECT_EQ(esc.key.ch, 27);
  EXPECT_EQ(DecodeTerminalInput("\x1b[", true).kind, Decoded::kIncomplete);
  EXPECT_EQ(DecodeTerminalInput("\x1b[1;5", true).kind, Decoded::kIncomplete);
  // No sequence starts with ESC x, so only the ESC is consumed and the x stays for the next call.
  const Decoded escX = DecodeTerminalInput("\x1bx", true);
  EXPECT_EQ(escX.key.ch, 27);
  EXPECT_EQ(escX.consumed, 1u);
  EXPECT_EQ(DecodeTerminalInput("\x03", true).key.ch, 3);  // Ctrl-C is a key
  EXPECT_EQ(DecodeTerminalInput("\r", true).key.ch, 13);
  EXPECT_EQ(DecodeTerminalInput("\x7f", true).key.ch, 8);
  EXPECT_EQ(DecodeTerminalInput("ab", true).consumed, 1u);
  // 99 has no scan code, but the sequence is still consumed up to its final "~", so its digits
  // don't turn into typed keys; the x remains.
  const Decoded unknown = DecodeTerminalInput("\x1b[99~x", true);
  EXPECT_EQ(unknown.kind, Decoded::kNothing);
  EXPECT_EQ(unknown.consumed, 5u);
}

TEST(KeyDecoderTest, MouseReports) {
  const Decoded press = DecodeTerminalInput("\x1b[<0;41;13M", true);
  ASSERT_EQ(press.kind, Decoded::kMouse);
  EXPECT_EQ(press.mouse.code, 0);
  EXPECT_EQ(press.mouse.col, 41);
  EXPECT_EQ(press.mouse.row, 13);
  EXPECT_FALSE(press.mouse.release);
  const Decoded release = DecodeTerminalInput("\x1b[<2;1;2m", true);
  ASSERT_EQ(release.kind, Decoded::kMouse);
  EXPECT_TRUE(release.mouse.release);
  EXPECT_EQ(release.mouse.code, 2);
  // Without a final M or m the report is unfinished, even though its numbers so far are valid.
  EXPECT_EQ(DecodeTerminalInput("\x1b[<35;10", true).kind, Decoded::kIncomplete);
  // A coordinate too long for a number is no report, not a wrapped-around one.
  const Decoded huge = DecodeTerminalInput("\x1b[<0;99999999999999999999;13M", true);
  EXPECT_EQ(huge.kind, Decoded::kNothing);
  // The whole report is dropped: 5 bytes up to the first semicolon, 20 digits, then 4 for ";13M".
  EXPECT_EQ(huge.consumed, 29u);
  // The "?" lies in the parameter range 0x20 to 0x3F, so the scan runs on to the M; "4?1" then
  // fails as a number.
  EXPECT_EQ(DecodeTerminalInput("\x1b[<0;4?1;13M", true).kind, Decoded::kNothing);
}

// A console's key records give the keys a terminal's bytes give.
TEST(KeyDecoderTest, ConsoleKeyRecords) {
  namespace v = virtual_key;
  // F11 is one past kF10, the end of the range that maps to scan codes.
  constexpr int kVirtualKeyA = 0x41, kVirtualKeyShift = 0x10, kVirtualKeyReturn = 0x0D, kVirtualKeyF11 = 0x7A;
  struct Case {
    int virtualKey;
    char32_t ch;
    bool decoded;
    int keyCh, scan;
  } cases[] = {
      {kVirtualKeyA, U'a', true, 'a', 0},
      {kVirtualKeyA, 1, true, 1, 0},  // Ctrl-A
      {0x43, 3, true, 3, 0},          // Ctrl-C is a key
      {kVirtualKeyReturn, 13, true, 13, 0},
      {0x1B, 27, true, 27, 0},
      {0x08, 0x7F, true, 8, 0},       // DEL is Backspace
      {0, U'\u00e9', true, 0x82, 0},  // typed in code page 437
      {0, U'\u2500', true, 0xC4, 0},
      {0, U'\u20ac', false, 0, 0},  // the euro sign is not in it
      {v::kUp, 0, true, 0, 72},
      {v::kDown, 0, true, 0, 80},
      {v::kLeft, 0, true, 0, 75},
      {v::kRight, 0, true, 0, 77},
      {v::kHome, 0, true, 0, 71},
      {v::kEnd, 0, true, 0, 79},
      {v::kPrior, 0, true, 0, 73},
      {v::kNext, 0, true, 0, 81},
      {v::kInsert, 0, true, 0, 82},
      {v::kDelete, 0, true, 0, 83},
      {v::kF1, 0, true, 0, 59},
      {v::kF10, 0, true, 0, 68},
      {kVirtualKeyF11, 0, false, 0, 0},
      {kVirtualKeyShift, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "virtual key " << c.virtualKey << ", character " << int(c.ch));
    // No row expects 0xEE, so a field the decoder left unset would show.
    KeyEvent key{0xEE, 0xEE};
    EXPECT_EQ(DecodeConsoleKey(c.virtualKey, c.ch, key), c.decoded);
    // A refused key leaves the event untouched, so there is nothing to compare.
    if (!c.decoded) continue;
    EXPECT_EQ(key.ch, c.keyCh);
    EXPECT_EQ(key.scan, c.scan);
  }
}

}  // namespace
}  // namespace kv
