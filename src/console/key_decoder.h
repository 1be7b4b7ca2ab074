// Turns the bytes a terminal sends into DOS key codes and mouse reports.
// A key with a character is that character; a key without one is a scan
// code (cursor up 72, down 80, left 75, right 77, Home 71, End 79, PgUp 73,
// PgDn 81, Ins 82, Del 83, F1 59 ... F10 68), which the readers turn into
// 128 + scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

struct KeyEvent {
  std::uint8_t ch = 0;    // the character, or 0 for a key without one
  std::uint8_t scan = 0;  // the scan code of a key without a character
};

// An xterm SGR mouse report: ESC [ < b ; x ; y M (press, motion) or m.
struct MouseReport {
  int code = 0;  // b
  int col = 0, row = 0;
  bool release = false;
};

struct Decoded {
  enum Kind { kNothing, kKey, kMouse, kIncomplete } kind = kNothing;
  std::size_t consumed = 0;
  KeyEvent key;
  MouseReport mouse;
};

// Decodes the first event of `bytes` (not empty). `more` tells whether more
// bytes may still follow soon: a lone ESC, or an unfinished sequence, is then
// kIncomplete; otherwise a lone ESC is the key 27. An unknown sequence is
// consumed as kNothing.
Decoded DecodeTerminalInput(const std::string& bytes, bool more);

// Virtual-key codes of a console that gives key records (Windows) for the
// keys without a character.
namespace virtual_key {
constexpr int kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27,
              kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E, kF1 = 0x70, kF10 = 0x79;
}  // namespace virtual_key

// The key of a console's key record: its virtual-key code and the character
// it types (0 for none). A character below 0x80 is that key (DEL as
// Backspace, as on a terminal), another one its byte in code page 437; a
// key without a character is its scan code as above. False for a key that
// is none of these (Shift alone, a character outside the code page).
bool DecodeConsoleKey(int virtualKey, char32_t ch, KeyEvent& key);

}  // namespace kv
