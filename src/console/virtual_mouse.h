// The virtual mouse of the console (VirtualMouse in console.h) moved and
// clicked by what the input reports: a terminal's SGR mouse reports, or a
// console's mouse records turned into the same reports.
#pragma once

#include "console/console.h"
#include "console/key_decoder.h"

namespace kv {

// A press or release moves the pointer's reference to the report's cell; a
// motion moves the pointer by the difference from the reference (within the
// screen). The wheel is ignored.
void ApplyMouseReport(VirtualMouse& m, const MouseReport& r);

// A console's mouse record, as a console without escape sequences gives it:
// the buttons held now (bit 0 left, bit 1 right, bit 2 middle, as in
// VirtualMouse), whether the pointer moved or the wheel turned, and the
// pointer's cell. Applied as the reports a terminal sends for the same
// action: a motion, then a press or release of each button that changed.
struct ConsoleMouseRecord {
  int held = 0;
  bool moved = false;
  bool wheel = false;
  int col = 0, row = 0;
};
void ApplyConsoleMouseRecord(VirtualMouse& m, const ConsoleMouseRecord& r);

}  // namespace kv
