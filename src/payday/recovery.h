// The one recovery path: at start-up, every step in the journal after its
// last completed one is made again from what the journal says, whatever kind
// of step it is and wherever it was cut (a kill, a power cut, a failure),
// and a payday cut off goes on to its completion.
#pragma once

#include "run/run.h"

namespace kv {

// Once the game files are open and locked: reads the journal and makes its
// open steps again. A damaged journal, or one of another game that holds
// open steps, ends the run (exit code 65) with nothing touched; so does one
// that cannot be read (exit code 73).
void CarryOnCutSteps(Run& run);

// Why a journal is of no use, as the line on standard error gives it after
// the journal's path, the same for a run and a status report: one that is
// damaged (`what` says how), and one of another game that holds steps cut
// off there.
std::string DamagedJournalReason(const std::string& what);
std::string ForeignJournalReason(const GameIdentity& journal, const GameIdentity& game);

}  // namespace kv
