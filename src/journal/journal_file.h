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
  GameIdentity game;  // the game it belongs to
  // The last payday that was completed: its day and the clock of its start.
  bool lastPaydayKnown = false;
  std::int32_t lastPaydayDay = 0;
  Text lastPaydayClock = "00000000";
  // The entries after the last kDone: the steps that may have been cut off.
  bool openSteps = false;
  std::uint64_t openFrom = 0;  // the offset of the first of them
  std::uint64_t end = 0;       // the end of the last whole entry
  std::uint32_t nextSequence = 0;
  bool tornTail = false;  // a torn entry lies behind `end`, to be cut off
};

// Whether the day's payday counts as made: one made on that day, or on a
// later day (the clock was set back since).
inline bool PaydayMade(const JournalState& state, std::int32_t day) {
  return state.lastPaydayKnown && state.lastPaydayDay >= day;
}

enum class JournalFound { kNone, kFound, kDamaged, kUnreadable };

// Reads the journal in the game's directory and checks every entry, and the
// order of the entries (a first entry that begins the file, steps in the
// order a run makes them, traders within the game's count), keeping it open
// for reading for the recovery. A journal that cannot be read (a
// link, which is never followed, a directory, ...) or that fails a check
// anywhere but in a torn last entry is damaged: `why` says what is wrong,
// and `failure` the system's part in it. One that the system does not let
// the run open or read (no access, a failing disk) is unreadable, whatever
// it holds: `failure` says why.
JournalFound ReadJournal(const HostDir& dir, int& fd, JournalState& state, std::string& why,
                         HostResult& failure);

// Reads the entries of an open journal from an offset on, one at a time
// (the journal was checked whole by ReadJournal before).
struct JournalReader {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::vector<std::uint8_t> buffer;
  std::uint64_t bufferFrom = 0;  // the file's bytes the buffer holds: from here
  std::size_t buffered = 0;      // and this many of them
};
// False at `end`, or on a failure to read.
bool NextEntry(JournalReader& reader, JournalEntry& entry);

// Appends a run's entries. A preview's writer records nothing; each of its
// steps succeeds where a real run's could write (`requireWritable`).
struct JournalWriter {
  bool recording = true;
  bool requireWritable = false;
  int fd = -1;  // open from the first entry to the end of the run
  std::uint64_t end = 0;
  std::uint32_t nextSequence = 0;
  bool openSteps = false;   // steps were recorded since the last kDone
  bool paydayOpen = false;  // a payday among them
};

inline bool Started(const JournalWriter& writer) { return writer.fd >= 0 || writer.nextSequence > 0; }

// A new journal file holding `begin` and `first`: written whole under the
// temporary name, synced, renamed into place through its descriptor, and its
// directory synced. It replaces the journal there, which must hold no open
// step.
HostResult StartJournal(const HostDir& dir, JournalWriter& writer, const BeginEntry& begin,
                        JournalEntry first);
// Goes on with the journal found at start-up (open in `fd`, of the game's
// directory `dir`): the very file opened again for writing, a torn last
// entry cut off and the cut made durable; the next entries follow its last
// whole one.
HostResult ContinueJournal(const HostDir& dir, JournalWriter& writer, int fd, const JournalState& state);
// Appends the entry (numbered here) and makes it durable before returning.
HostResult AppendEntry(JournalWriter& writer, JournalEntry entry);
void CloseJournal(JournalWriter& writer);
// Deletes the journal (when there is one) and makes that durable.
HostResult RemoveJournal(const HostDir& dir);

}  // namespace kv
