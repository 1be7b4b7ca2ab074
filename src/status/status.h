// status/: the /STATUS report for the sysop: where the game stands, taking no lock, writing nothing.
//
// /STATUS: the state of the game as the program sees it, writing nothing:
// whether it is installed and since when, the last payday and whether one
// was cut off, whether today is a payday (and if not, the next one), and the
// files a real run would need to write and cannot.
#pragma once

#include "run/run.h"

namespace kv {

// Shows the report and ends the run: exit code 0, or 65 when the journal is
// damaged (or holds cut steps of another game).
[[noreturn]] void ShowStatus(Run& run);

}  // namespace kv
