// The steps of a run in its journal: each step that changes the game is
// recorded, and made durable, before any of its writes.
#pragma once

#include "journal/journal_format.h"
#include "run/run.h"

namespace kv {

// The game the run works on, as its journal names it.
GameIdentity GameIdentityOf(const GameData& data);
// The journal entry of an announcement made now, before its lines: stamped
// with the time now and `gameDate`, counting the game log's records before
// it (and, for an install's or a removal's, holding today's date).
JournalEntry AnnouncementStep(Run& run, Announcement which, const Text& gameDate);
// Records the step: in a new journal file when this run has none yet, else
// after its entries. A journal that cannot be written stops the run here,
// before the step (exit code 73).
void RecordStep(Run& run, const JournalEntry& entry);
// The steps of a payday part recorded as one sync group of the journal
// (which the payday's start made): each added as it is planned, all made
// durable at once by EndStepGroup, before any of them is made. A journal that
// cannot be written stops the run (exit code 73).
std::uint64_t BeginStepGroup(Run& run);  // where the group begins in the journal
void AddGroupStep(Run& run, const JournalEntry& entry);
void EndStepGroup(Run& run);
// Records the start of a payday, always in a new journal file.
void RecordPaydayStart(Run& run, const PaydayEntry& payday);
// The game files on disk first, then the kDone entry: every step so far is
// made. After a payday it is the payday's completion, and holds what the
// payday paid (`payday`).
void RecordDone(Run& run, const PaydaySummary* payday = nullptr);
// Stops the run because the journal cannot be written (exit code 73), at a
// step of a payday or of an install or removal.
[[noreturn]] void JournalFailed(Run& run, const HostResult& failure, bool payday);
// Stops the payday because the journal cannot be read back (exit code 73):
// a part's plan, made durable, that the payday makes as it reads it.
[[noreturn]] void JournalReadBackFailed(Run& run, const HostResult& failure);

}  // namespace kv
