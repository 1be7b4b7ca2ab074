// The mouse as a key source: button states and pointer movements become key
// codes. Written over an input source `Io` so that the logic is plain code.
#pragma once

#include <cstdint>

namespace kv {

constexpr int kMouseCentreColumn = 40;
constexpr int kMouseCentreRow = 13;

constexpr std::uint8_t kKeyEnter = 13;
constexpr std::uint8_t kKeyEsc = 27;
constexpr std::uint8_t kKeyF1 = 128 + 59;
constexpr std::uint8_t kKeyUp = 128 + 72;
constexpr std::uint8_t kKeyDown = 128 + 80;
constexpr std::uint8_t kKeyLeft = 128 + 75;
constexpr std::uint8_t kKeyRight = 128 + 77;

// Buttons: bit 0 left, bit 1 right, bit 2 middle.
struct MouseState {
  int buttons = 0;
  int col = kMouseCentreColumn;
  int row = kMouseCentreRow;
};

// The key of a button state: 1 Enter, 2 Esc, 3 to 7 F1; 0 for none.
std::uint8_t MouseKeyOfButtons(int buttons);

// The cursor key of a pointer away from the centre, 0 at the centre. After a
// horizontal key the horizontal axis is tested first, else the vertical one.
std::uint8_t MouseKeyOfPosition(const MouseState& state, std::uint8_t lastMouseKey);

// Waits for a key from the keyboard or the mouse and returns its code.
// Io provides: bool KeyPressed() (mouse and keyboard), bool KeyboardPressed()
// (keyboard and idle call), MouseState ReadMouse(), MouseState
// ReadMouseWaiting() (after a short wait), void Delay(int ms), void
// CentreMouse(), int ReadKeystroke(), bool MouseInUse().
template <class Io>
int ReadKeyOrMouse(Io& io, std::uint8_t& lastMouseKey) {
  while (!io.KeyPressed()) {
  }
  std::uint8_t action = 0;
  if (io.MouseInUse()) {
    for (;;) {
      const MouseState state = io.ReadMouse();
      if (state.buttons != 0) {
        const int remembered = state.buttons;
        io.Delay(50);
        const int now = io.ReadMouse().buttons;
        action = MouseKeyOfButtons(now == 0 ? remembered : now);
        while (io.ReadMouseWaiting().buttons != 0) {
        }
      } else {
        action = MouseKeyOfPosition(state, lastMouseKey);
      }
      const bool keystroke = io.KeyboardPressed();
      if (keystroke || action != 0) break;
    }
  }
  if (action != 0) {
    io.CentreMouse();
    lastMouseKey = action;
    return action;
  }
  return io.ReadKeystroke();
}

}  // namespace kv
