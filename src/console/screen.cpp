#include "console/screen.h"

namespace kv {

void ScrollWindowUp(Screen& s) {
  for (int row = s.top; row < s.bottom; ++row)
    for (int col = s.left; col <= s.right; ++col) CellAt(s, col, row) = CellAt(s, col, row + 1);
  for (int col = s.left; col <= s.right; ++col) CellAt(s, col, s.bottom) = Cell{' ', CurrentAttr(s)};
}

void BlankWindow(Screen& s) {
  for (int row = s.top; row <= s.bottom; ++row)
    for (int col = s.left; col <= s.right; ++col) CellAt(s, col, row) = Cell{' ', CurrentAttr(s)};
}

}  // namespace kv
