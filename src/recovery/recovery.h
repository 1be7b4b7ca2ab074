// recovery/: the steps cut off in the journal made again at start-up, and what is said of a journal not acted
// on.
//
// The one recovery path: at start-up, every step in the journal after its
// last completed one is made again from what the journal says, whatever kind
// of step it is and wherever it was cut (a kill, a power cut, a failure),
// and a payday cut off goes on to its completion.
#pragma once

#include <string>

#include "journal/journal_file.h"
#include "run/run.h"

namespace kv {

// What a journal found at start-up is to a run.
enum class JournalCondition {
  kNone,                // there is none
  kFound,               // this game's: acted on
  kDamaged,             // refused
  kUnreadable,          // the system does not let it be read: refused
  kNewer,               // of a newer format: refused
  kAnotherGame,         // of another game by its configuration: refused where it holds steps cut off
                        // there, else its last payday is not counted here
  kAnotherGamesTraders  // steps cut off for traders of another game of the same shape: refused
};

// What a run and a status report make of a journal. A run that is refused
// shows `runLine` (after its bullet), puts `reason` on standard error and
// ends with `exitCode`; one that goes on warns with `reason` where there is
// one. A status report shows `statusLine`.
struct JournalVerdict {
  JournalCondition condition = JournalCondition::kNone;
  Text runLine;
  Text statusLine;
  std::string reason;
  int exitCode = 0;
};

// The verdict on the journal as ReadJournal found it (`found`, `state`,
// open in `fd` with `bytes` held, `why` and `failure` as it gave them).
JournalVerdict JournalVerdictOf(Run& run, JournalFound found, const JournalState& state, int fd,
                                JournalBytes& bytes, const std::string& why, const HostResult& failure);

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
