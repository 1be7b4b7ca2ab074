// What a real run made now would meet, looked at without writing or locking:
// the files it opens and locks, the program's own files it writes, and what
// a payday due (or one cut off) needs; each failure placed at the step of
// that run where it would end it, so that the report's exit code is the
// one that run would end with.
#pragma once

#include <cstdint>
#include <string>

#include "journal/journal_file.h"
#include "run/run.h"

namespace kv {

// A real run's steps that may end it, in the order it takes them.
enum class Stage : int {
  kConfig,        // TWCFIG.DAT, opened for update at start-up
  kTraders,       // TWUSER.DAT opened
  kOwnLock,       // another run's lock
  kTradersHeld,   // the game holds TWUSER.DAT
  kConfigHeld,    // the game holds TWCFIG.DAT (only where its game day is written back)
  kMessages,      // TWSMF.DAT opened or created
  kMessagesHeld,  // the game holds it
  kLog,           // TWOPENG.DAT opened or created
  kLogHeld,       // the game holds it
  kJournalRead,   // KELVORAN.JNL read and checked
  kMarker,        // the install marker written (an install or a removal)
  kJournalWrite,  // a new journal file made
  kPayday,        // the payday's trader file and room
  kCount
};

// The first failure a real run would meet, by step: its exit code and the
// line on standard error that says why.
struct Verdict {
  int code = 0;
  std::string reason;
};

struct Verdicts {
  Verdict at[static_cast<int>(Stage::kCount)];
};

// A line of the report: the bullet and the text, in `colour`.
void WriteStatusLine(Run& run, int colour, const Text& text);

// Notes a failure at `stage` (the first one noted there counts).
void Note(Verdicts& verdicts, Stage stage, int code, const std::string& reason);
// The failure the run meets first; code 0 where it meets none.
Verdict FirstFailure(const Verdicts& verdicts);

// What a real run made now writes besides the game files that every run
// opens for writing.
struct Writes {
  bool journal = false;  // it records a step: a payday, a completion, an install or a removal
  bool marker = false;   // it installs or removes the program
};

// Whether another run, or the game, holds the files a real run writes, with
// its line; either ends that run (kExitGameInUse).
void ShowInUse(Run& run, Verdicts& verdicts);
// Each file a real run writes where it cannot, with its line.
void ShowFiles(Run& run, const Writes& writes, Verdicts& verdicts);

// A payday among the steps cut off, as the journal holds them.
struct CutPayday {
  bool open = false;
  PaydayEntry payday;
  bool planned[2] = {false, false};  // the Federation's, the Underground's plan recorded
  std::uint64_t messagesEnd = 0;     // TWSMF.DAT's records once its recorded batches are made
};
// The cut payday of the open entries from `reader` on (of a journal checked
// whole); none where an entry can no longer be read.
CutPayday CutPaydayOf(JournalReader reader);

// What the payday needs beyond the files, where one is due today (`due`, its
// rules the options given) or is to be completed (`cut`): a TWUSER.DAT of
// every trader the game counts, read whole, and room on the disk for every
// message the run would append. Lines for what it lacks.
void CheckPayday(Run& run, bool due, const CutPayday& cut, Verdicts& verdicts);

}  // namespace kv
