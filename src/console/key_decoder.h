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

}  // namespace kv
