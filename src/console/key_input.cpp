// Keys from the input the platform's part has read (PumpInput): the same on
// every platform. A key with no character gives 0 and then its scan code,
// as the DOS keyboard call does.
#include "console/console.h"

namespace kv {

bool ConsoleKeyPressed(Console& c) {
  PumpInput(c, 0);
  return c.in.scanPending >= 0 || !c.in.keys.empty() || c.in.eof;
}

KeyEvent ConsoleReadKeyEvent(Console& c) {
  KeyInput& in = c.in;
  if (in.scanPending >= 0) {
    const KeyEvent key{0, static_cast<std::uint8_t>(in.scanPending)};
    in.scanPending = -1;
    return key;
  }
  FlushConsole(c);
  while (in.keys.empty() && !in.eof) PumpInput(c, -1);
  if (in.keys.empty()) return KeyEvent{13, 0};  // the end of input ends a wait as a key would
  const KeyEvent key = in.keys.front();
  in.keys.pop_front();
  return key;
}

int ConsoleReadKey(Console& c) {
  KeyInput& in = c.in;
  if (in.scanPending >= 0) {
    const int scan = in.scanPending;
    in.scanPending = -1;
    return scan;
  }
  const KeyEvent key = ConsoleReadKeyEvent(c);
  if (key.ch == 0) {
    in.scanPending = key.scan;
    return 0;
  }
  return key.ch;
}

void CentreMouse(Console& c) {
  c.in.mouse.col = 40;
  c.in.mouse.row = 13;
}

}  // namespace kv
