// What a run and a status report say of a journal they cannot act on: why,
// what the game's own log shows was done, and what the sysop can do without
// paying a payday twice.
#pragma once

#include <string>

#include "journal/journal_format.h"
#include "run/run.h"

namespace kv {

// The line on standard error after the journal's path, the same for a run
// and a status report: a journal that is damaged (`what` says how), one of
// another game that holds steps cut off there, and one of a newer format.
// The first two say whether the game's log holds a payday of this game day,
// since moving the journal away makes the next run pay as if none was made.
std::string DamagedJournalReason(Run& run, const std::string& what);
std::string ForeignJournalReason(Run& run, const std::string& how);
std::string NewerJournalReason(const std::string& what);
// How a journal belongs to another game: its configuration's, and its
// traders', as a batch's names digest tells.
std::string OtherGameOf(const GameIdentity& journal, const GameIdentity& game);
std::string OtherTradersOf(const BatchEntry& batch);

}  // namespace kv
