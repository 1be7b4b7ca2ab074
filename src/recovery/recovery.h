// recovery/: the steps cut off in the journal made again at start-up, and what is said of a journal not acted
// on.
//
// The one recovery path: at start-up, every step in the journal after its
// last completed one is made again from what the journal says, whatever kind
// of step it is and wherever it was cut (a kill, a power cut, a failure),
// and a payday cut off goes on to its completion.
#pragma once

#include "run/run.h"

namespace kv {

// Once the game files are open and locked, before anything is written:
// reads the journal and checks that it can be acted on. A damaged journal,
// one of a newer format, or one of another game that holds open steps (by
// its configuration, or by the names of a cut batch's traders), ends the run
// (exit code 65) with nothing written; so does one that cannot be read (exit
// code 73). A journal with open steps stays open for CarryOnCutSteps.
void CheckJournal(Run& run);
// Makes the open steps that CheckJournal found again.
void CarryOnCutSteps(Run& run);
// The first batch among the open steps that `reader` reads whose traders are
// not this game's, by the digest of their names (a journal of another game
// of the same shape); false when there is none.
bool OtherGamesBatch(Run& run, JournalReader reader, BatchEntry& batch);

}  // namespace kv
