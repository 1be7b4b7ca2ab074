// The run's steps recorded in the journal: a new journal file or one more
// entry, a payday's start, the kDone entry, and the stop when the journal
// cannot be written.
#include "run/journal_steps.h"

#include "gamedata/game_files.h"
#include "program_exit.h"
#include "run/file_reports.h"

namespace kv {
namespace {

// The first entry of a new journal file: the game, and the last payday made,
// which the file it replaces held.
BeginEntry BeginOf(const Run& run) {
  BeginEntry begin;
  begin.game = GameIdentityOf(run.game);
  const JournalState& found = run.journal.found;
  // The old file's payday is carried over only when it belongs to the same game. For another game,
  // or when no last payday is known, these fields keep their defaults, so a payday of one game
  // never counts for another.
  if (found.lastPaydayKnown && found.game == begin.game) {
    begin.lastPaydayKnown = true;
    begin.lastPaydayDay = found.lastPaydayDay;
    begin.lastPaydayClock = found.lastPaydayClock;
  }
  return begin;
}

}  // namespace

GameIdentity GameIdentityOf(const GameData& data) {
  // Two games with the same initial game day and trader count compare as the same one; a change in
  // either makes BeginOf drop the last payday.
  return GameIdentity{InitialGameDay(data.config), TraderCount(data.config)};
}

JournalEntry AnnouncementStep(Run& run, Announcement which, const Text& gameDate) {
  JournalEntry entry;
  entry.kind = EntryKind::kAnnouncement;
  AnnouncementEntry& a = entry.announcement;
  a.which = which;
  a.gameDate = gameDate;
  a.time = StampTime(run);
  // Taken from the count held in memory, so the entry must be built before the first line is
  // appended: with 120 records in the log it holds 120, and the announcement starts after them.
  a.logLinesBefore = run.game.log.records;
  if (which == Announcement::kInstall || which == Announcement::kRemoval) a.date = TodayText(run.calendar);
  return entry;
}

void JournalFailed(Run& run, const HostResult& failure, bool payday) {
  WriteProgressLine(
      run, 12,
      kBulletText + " Unable to write KELVORAN.JNL; the " + (payday ? "payday" : "run") + " stops here...");
  run.failure = FullHostPath(run.game.DataPath + kJournalName) + ": " + HostErrorText(failure);
  throw ProgramExit{kExitJournalFailed, ""};
}

void JournalReadBackFailed(Run& run, const HostResult& failure) {
  WriteProgressLine(run, 12, kBulletText + " Unable to read KELVORAN.JNL; the payday stops here...");
  // A failure that is not set means the read itself worked but the contents differ from what was
  // written, so there is no host error to quote.
  run.failure =
      FullHostPath(run.game.DataPath + kJournalName) + ": " +
      (Failed(failure) ? HostErrorText(failure) : std::string("it no longer reads as it was written"));
  throw ProgramExit{kExitJournalFailed, ""};
}

void RecordStep(Run& run, const JournalEntry& entry) {
  JournalWriter& writer = run.journal.writer;
  // A payday's step, or an install's or a removal's, for the line of a failure.
  const bool install =
      entry.kind == EntryKind::kAnnouncement && (entry.announcement.which == Announcement::kInstall ||
                                                 entry.announcement.which == Announcement::kRemoval);
  // An install or removal entry is reported as the run stopping, even while a payday is open in
  // the writer.
  const bool payday = writer.paydayOpen && !install;
  // A new file takes the begin entry, the history found and this entry in one call; later entries
  // are appended to it.
  const HostResult result =
      Started(writer) ? AppendEntry(writer, entry)
                      : StartJournal(run.game.dir, writer, BeginOf(run), run.journal.found.history, entry);
  if (Failed(result)) JournalFailed(run, result, payday);
}

std::uint64_t BeginStepGroup(Run& run) {
  // The group is opened before the end is read, and the end before any AddGroupStep moves it, so
  // the caller gets the offset of the group's first entry.
  BeginGroup(run.journal.writer);
  return run.journal.writer.end;
}

void AddGroupStep(Run& run, const JournalEntry& entry) {
  const HostResult result = AddToGroup(run.journal.writer, entry);
  if (Failed(result)) JournalFailed(run, result, true);
}

void EndStepGroup(Run& run) {
  const HostResult result = EndGroup(run.journal.writer);
  if (Failed(result)) JournalFailed(run, result, true);
}

void RecordPaydayStart(Run& run, const PaydayEntry& payday) {
  JournalEntry entry;
  entry.kind = EntryKind::kPayday;
  entry.payday = payday;
  JournalWriter& writer = run.journal.writer;
  // An earlier step of this run may have left a file open in the writer. It is closed and the
  // numbering set back to 0, because StartJournal is called here whether or not the writer has
  // started.
  CloseJournal(writer);
  writer.nextSequence = 0;
  const HostResult result =
      StartJournal(run.game.dir, writer, BeginOf(run), run.journal.found.history, entry);
  if (Failed(result)) JournalFailed(run, result, true);
}

void RecordDone(Run& run, const PaydaySummary* payday) {
  // The sync comes first: a kDone entry on disk ahead of the game files could, after a power loss,
  // vouch for writes that were lost.
  EndIfFailed(run, SyncGameFiles(run.game));
  JournalEntry done;
  done.kind = EntryKind::kDone;
  if (payday != nullptr) {
    done.done.payday = true;
    done.done.summary = *payday;
  }
  RecordStep(run, done);
}

}  // namespace kv
