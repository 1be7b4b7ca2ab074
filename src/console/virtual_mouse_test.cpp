// Tests of the virtual mouse: a terminal's reports and a console's mouse
// records give the same pointer and buttons.
#include "console/virtual_mouse.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

struct State {
  int buttons, pressed, col, row;
  bool operator==(const State&) const = default;
};

State Of(const VirtualMouse& m) { return State{m.buttons, m.pressed, m.col, m.row}; }

// Each action as a terminal reports it and as a console's record has it,
// with the state after it. The pointer starts at the centre (40, 13) and
// moves by the differences from the last reported cell.
TEST(VirtualMouseTest, ReportsAndConsoleRecordsAgree) {
  struct Step {
    const char* action;
    std::vector<MouseReport> reports;
    ConsoleMouseRecord record;
    State after;
  };
  const Step steps[] = {
      {"a move before any reference only takes the reference",
       {{35, 10, 5, false}},
       {0, true, false, 10, 5},
       {0, 0, 40, 13}},
      {"a move of 3 right and 2 down", {{35, 13, 7, false}}, {0, true, false, 13, 7}, {0, 0, 43, 15}},
      {"the left button down", {{0, 13, 7, false}}, {1, false, false, 13, 7}, {1, 1, 43, 15}},
      {"a drag with it of 1 left", {{32, 12, 7, false}}, {1, true, false, 12, 7}, {1, 1, 42, 15}},
      {"the right button down too", {{2, 12, 7, false}}, {3, false, false, 12, 7}, {3, 3, 42, 15}},
      {"both up at once", {{0, 12, 7, true}, {2, 12, 7, true}}, {0, false, false, 12, 7}, {0, 3, 42, 15}},
      {"the middle button, a click", {{1, 12, 7, false}}, {4, false, false, 12, 7}, {4, 7, 42, 15}},
      {"the wheel changes nothing", {{64, 1, 1, false}}, {4, false, true, 1, 1}, {4, 7, 42, 15}},
      {"a move far off stays on the screen",
       {{35, 200, 100, false}},
       {4, true, false, 200, 100},
       {4, 7, 80, 25}},
  };
  VirtualMouse fromReports, fromRecords;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    for (const MouseReport& r : s.reports) ApplyMouseReport(fromReports, r);
    ApplyConsoleMouseRecord(fromRecords, s.record);
    EXPECT_EQ(Of(fromReports), s.after);
    EXPECT_EQ(Of(fromRecords), s.after);
  }
}

}  // namespace
}  // namespace kv
