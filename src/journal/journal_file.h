// The journal file: reading what it holds at start-up, entry by entry, and
// appending the entries of a run, each made durable before its step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "journal/journal_format.h"

namespace kv {

// What the journal holds, as found at start-up.
struct JournalState {
  std::uint16_t version = kJournalVersion;  // the format of its entries
  GameIdentity game;                        // the game it belongs to
  // The last payday that was completed: its day and the clock of its start.
  bool lastPaydayKnown = false;
  std::int32_t lastPaydayDay = 0;
  Text lastPaydayClock = "00000000";
  // What the paydays paid, the oldest first, as far as the journal keeps
  // them (version 4 on): the last one completed among them.
  std::vector<PaydaySummary> history;
  // The entries after the last kDone: the steps that may have been cut off.
  bool openSteps = false;
  std::uint64_t openFrom = 0;  // the offset of the first of them
  std::uint64_t end = 0;       // the end of the last whole entry
  std::uint32_t nextSequence = 0;
  std::uint32_t lastGroup = 0;  // the sync group of the last whole entry
  bool lastGroupEnded = true;   // which that entry ended
  bool tornTail = false;        // a torn entry lies behind `end`, to be cut off
  std::string tornEntry;        // its bytes as found (from `end` on)
  // The last steps made whole were a removal: its day (TodayText) and the
  // time of its announcement's stamps.
  bool removed = false;
  Text removedDate, removedTime;
};

// Whether the day's payday counts as made: one made on that day, or on a
// later day (the clock was set back since).
inline bool PaydayMade(const JournalState& state, std::int32_t day) {
  return state.lastPaydayKnown && state.lastPaydayDay >= day;
}

// Notes a payday completed in the history, which keeps the last kPaydaysKept.
void KeepPaydaySummary(JournalState& state, const PaydaySummary& summary);

enum class JournalFound { kNone, kFound, kDamaged, kUnreadable, kNewer };

// The bytes of a journal held in memory, shared by the readers of one run:
// a journal that is small enough is read once, whole, however many times its
// entries are gone over.
struct JournalBytes {
  std::vector<std::uint8_t> data;
  std::uint64_t from = 0;  // the file's bytes held: from here
  std::size_t held = 0;    // and this many of them
};

// Reads the journal in the game's directory and checks every entry, and the
// order of the entries (a first entry that begins the file, steps in the
// order a run makes them, traders within the game's count), keeping it open
// for reading for the recovery. A journal that cannot be read (a
// link, which is never followed, a directory, ...) or that fails a check
// anywhere but in a torn last entry is damaged: `why` says what is wrong,
// and `failure` the system's part in it. One of a format newer than this
// program's is newer (`why` names the versions). One that the system does not
// let the run open or read (no access, a failing disk) is unreadable,
// whatever it holds: `failure` says why. `bytes` keeps what was read.
JournalFound ReadJournal(const HostDir& dir, int& fd, JournalState& state, JournalBytes& bytes,
                         std::string& why, HostResult& failure);

// Reads the entries of an open journal from an offset on, one at a time
// (the journal was checked whole by ReadJournal before), through the bytes
// held in memory where they hold them.
struct JournalReader {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint16_t version = kJournalVersion;
  JournalBytes* bytes = nullptr;
  std::size_t readAhead = 256 * 1024;  // how much is read at a time
  HostResult failure;                  // why the last entry could not be read, when it could not
};
// The reader of the entries of the journal found (open in `fd`) from
// `from` on.
JournalReader ReaderOf(int fd, const JournalState& state, JournalBytes& bytes, std::uint64_t from);
// False at `end`, or when the entry cannot be read: `failure` then says why
// when the system failed the read (else the entry is no longer what it was
// when it was checked).
bool NextEntry(JournalReader& reader, JournalEntry& entry);

// Appends a run's entries. A preview's writer records nothing; each of its
// steps succeeds where a real run's could write (`requireWritable`).
struct JournalWriter {
  bool recording = true;
  bool requireWritable = false;
  int fd = -1;  // open from the first entry to the end of the run
  std::uint64_t end = 0;
  std::uint32_t nextSequence = 0;
  std::uint32_t nextGroup = 0;              // the number of the next sync group
  std::uint16_t version = kJournalVersion;  // the format its entries are written in
  bool openSteps = false;                   // steps were recorded since the last kDone
  bool paydayOpen = false;                  // a payday among them
  // The sync group being written: entries written already, and the last one
  // added, held until the group ends (it carries the group's end).
  bool inGroup = false;
  bool groupUsed = false;  // an entry was added to it
  std::string held;
  std::string unwritten;
  // A preview's entries of the group being made: kept here, as they would
  // be written, so that they are read back alike.
  std::string previewed;
};

inline bool Started(const JournalWriter& writer) { return writer.fd >= 0 || writer.nextSequence > 0; }

// A new journal file holding `begin`, the `history` of the paydays before
// it (where the last payday is known), and `first`: written whole under the
// temporary name, synced, renamed into place through its descriptor, and its
// directory synced. It replaces the journal there, which must hold no open
// step.
HostResult StartJournal(const HostDir& dir, JournalWriter& writer, const BeginEntry& begin,
                        const std::vector<PaydaySummary>& history, JournalEntry first);
// Goes on with the journal found at start-up (open in `fd`, of the game's
// directory `dir`): the very file opened again for writing, a torn last
// entry cut off and the cut made durable; the next entries follow its last
// whole one.
HostResult ContinueJournal(const HostDir& dir, JournalWriter& writer, int fd, const JournalState& state);
// Appends the entry (numbered here) as a sync group of its own, and makes it
// durable before returning.
HostResult AppendEntry(JournalWriter& writer, JournalEntry entry);
// Entries appended as one sync group: each entry added is numbered and
// written (in writes of some KiB at a time), and EndGroup makes the group's
// last entry end it and the whole group durable with one sync. No step of
// the group may begin before EndGroup returns.
void BeginGroup(JournalWriter& writer);
HostResult AddToGroup(JournalWriter& writer, JournalEntry entry);
HostResult EndGroup(JournalWriter& writer);
// The reader of the entries of the group that BeginGroup began at `from`
// (the writer's end then), once EndGroup has made it: from the journal's
// file, read `readAhead` bytes at a time into `bytes`, or, for a preview,
// from the entries kept.
JournalReader GroupReader(const JournalWriter& writer, std::uint64_t from, JournalBytes& bytes,
                          std::size_t readAhead);
void CloseJournal(JournalWriter& writer);

}  // namespace kv
