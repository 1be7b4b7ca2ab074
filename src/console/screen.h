// The console's own model of the 80 x 25 text screen: cells, colours, the
// cursor and the active window. All positions are screen cells counted from 1.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // background in the high nibble, text colour low
};

struct Screen {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;  // window
  int col = 1, row = 1;                                                 // cursor
  std::uint8_t fg = 7, bg = 0;
};

inline std::uint8_t CurrentAttr(const Screen& s) { return static_cast<std::uint8_t>((s.bg << 4) | s.fg); }

inline bool WindowIsFullWidth(const Screen& s) { return s.left == 1 && s.right == kScreenColumns; }

inline Cell& CellAt(Screen& s, int col, int row) { return s.cells[row - 1][col - 1]; }
inline const Cell& CellAt(const Screen& s, int col, int row) { return s.cells[row - 1][col - 1]; }

// Moves the window's rows up by one and blanks its last row in the current
// colours.
void ScrollWindowUp(Screen& s);
// Blanks the window in the current colours.
void BlankWindow(Screen& s);

}  // namespace kv
