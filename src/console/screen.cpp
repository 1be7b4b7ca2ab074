// Scrolling and blanking the window of the screen model.
#include "console/screen.h"

#include <algorithm>

namespace kv {

void ScrollWindowUp(Screen& s) {
  if (WindowIsFullWidth(s)) {
    // Whole rows at once: rows top + 1 to bottom (indices top to bottom - 1)
    // move up by one.
    const auto rows = s.cells.begin();
    std::copy(rows + s.top, rows + s.bottom, rows + (s.top - 1));
  } else {
    for (int row = s.top; row < s.bottom; ++row)
      for (int col = s.left; col <= s.right; ++col) CellAt(s, col, row) = CellAt(s, col, row + 1);
  }
  for (int col = s.left; col <= s.right; ++col) CellAt(s, col, s.bottom) = Cell{' ', CurrentAttr(s)};
}

void BlankWindow(Screen& s) {
  for (int row = s.top; row <= s.bottom; ++row)
    for (int col = s.left; col <= s.right; ++col) CellAt(s, col, row) = Cell{' ', CurrentAttr(s)};
}

}  // namespace kv
