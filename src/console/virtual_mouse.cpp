// The virtual mouse: pointer and buttons from mouse reports.
#include "console/virtual_mouse.h"

namespace kv {
namespace {

int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// Report codes of the buttons: left 0, middle 1, right 2; 32 marks a motion.
constexpr int kMotionCode = 32;
constexpr int kCodeOfBit[3] = {0, 2, 1};  // bit 0 left, bit 1 right, bit 2 middle

}  // namespace

void ApplyMouseReport(VirtualMouse& m, const MouseReport& r) {
  if (r.code >= 64) return;  // the wheel
  const bool motion = (r.code & kMotionCode) != 0;
  if (motion && m.haveReference) {
    m.col = Clamp(m.col + r.col - m.refCol, 1, kScreenColumns);
    m.row = Clamp(m.row + r.row - m.refRow, 1, kScreenRows);
  }
  m.refCol = r.col;
  m.refRow = r.row;
  m.haveReference = true;
  if (motion) return;
  static constexpr int kBitOfButton[4] = {1, 4, 2, 7};  // left, middle, right, any
  const int bit = kBitOfButton[r.code & 3];
  if (r.release) {
    m.buttons &= ~bit;
  } else {
    m.buttons |= bit;
    m.pressed |= bit;
  }
}

void ApplyConsoleMouseRecord(VirtualMouse& m, const ConsoleMouseRecord& r) {
  if (r.wheel) return;
  if (r.moved) ApplyMouseReport(m, MouseReport{kMotionCode, r.col, r.row, false});
  const int changed = (m.buttons ^ r.held) & 7;
  for (int bit = 0; bit < 3; ++bit) {
    if ((changed & (1 << bit)) == 0) continue;
    ApplyMouseReport(m, MouseReport{kCodeOfBit[bit], r.col, r.row, (r.held & (1 << bit)) == 0});
  }
}

}  // namespace kv
