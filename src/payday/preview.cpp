// The closing lines of a preview: what a real run could not write, where it
// would end, and what it would pay.
#include "payday/preview.h"

#include "program_exit.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

// Only exactly 1 takes the singular, so zero reads as "0 good traders"; TrimLeft drops the padding
// on the number's left.
Text Count(std::uint32_t n, const char* one, const char* many) {
  return TrimLeft(GroupedNumber(n, 10, 0)) + " " + (n == 1 ? one : many);
}

}  // namespace

// Does nothing in a real run, so callers need not check for a preview first.
void EndPreview(Run& run, int exitCode, const std::string& reason) {
  if (!IsPreview(run)) return;
  for (const Text& note : run.previewNotes)
    WriteProgressLine(run, 14, kBulletText + " Preview: a real run could not write " + note + ".");
  // An exit code of 0 or kExitRemoved gets no line here; any other is shown, with its reason in
  // brackets unless that is empty.
  if (exitCode != 0 && exitCode != kExitRemoved)
    WriteProgressLine(run, 14,
                      kBulletText + " Preview: a real run would end here with exit code " +
                          DecimalText(exitCode) +
                          (reason.empty() ? Text() : " (" + Text(Printable(reason)) + ")") + ".");
  bool any = false;
  for (const int side : {0, 1}) {
    // A part that ran but paid nobody still gets its line, with a count of zero; only a part that
    // never ran is passed over.
    if (!run.partRan[side]) continue;
    any = true;
    const PartTotals& t = run.paid[side];
    Text line = kBulletText + " Preview: " +
                Count(t.traders, side == 0 ? "good trader" : "evil trader",
                      side == 0 ? "good traders" : "evil traders") +
                " would receive " + TrimLeft(GroupedNumber(t.credits, 10, 0)) + " credits";
    if (t.heldAtCeiling > 0)
      line += " (" + TrimLeft(GroupedNumber(t.heldAtCeiling, 10, 0)) + " held at the ceiling)";
    WriteProgressLine(run, 14, line + "; nothing was written.");
  }
  // Without a part's line, nothing above has said that the files are unchanged.
  if (!any) WriteProgressLine(run, 14, kBulletText + " Preview: nothing was written.");
}

}  // namespace kv
