// The key codes of the mouse: of its buttons, and of its pointer away from
// the centre.
#include "input/mouse.h"

namespace kv {

std::uint8_t MouseKeyOfButtons(int buttons) {
  switch (buttons & 7) {
    case 0: return 0;
    case 1: return kKeyEnter;
    case 2: return kKeyEsc;
    default: return kKeyF1;
  }
}

std::uint8_t MouseKeyOfPosition(const MouseState& s, std::uint8_t lastMouseKey) {
  const std::uint8_t horizontal = s.col > kMouseCentreColumn   ? kKeyRight
                                  : s.col < kMouseCentreColumn ? kKeyLeft
                                                               : 0;
  const std::uint8_t vertical = s.row > kMouseCentreRow ? kKeyDown : s.row < kMouseCentreRow ? kKeyUp : 0;
  if (lastMouseKey == kKeyLeft || lastMouseKey == kKeyRight) return horizontal ? horizontal : vertical;
  return vertical ? vertical : horizontal;
}

}  // namespace kv
