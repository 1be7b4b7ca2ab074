// TEMPORARY stand-in for the Windows console input, so that the Windows build
// links: no keys ever arrive (a key wait ends at once, as at the end of input).
#include <windows.h>

#include "console/console.h"

namespace kv {

void PumpInput(Console& c, int timeoutMs) {
  (void)timeoutMs;
  c.in.eof = true;
}
bool ConsoleKeyPressed(Console& c) {
  (void)c;
  return false;
}
KeyEvent ConsoleReadKeyEvent(Console& c) {
  FlushConsole(c);
  return KeyEvent{13, 0};
}
int ConsoleReadKey(Console& c) { return ConsoleReadKeyEvent(c).ch; }
void BeginKeyWait(Console& c, bool mouse) {
  (void)mouse;
  FlushConsole(c);
}
void EndKeyWait(Console& c) { (void)c; }
void DelayMs(int ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}
void CentreMouse(Console& c) {
  c.in.mouse.col = 40;
  c.in.mouse.row = 13;
}

}  // namespace kv
