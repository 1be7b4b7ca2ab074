// The install and the removal: each announcement recorded in the journal,
// then appended to the game's log, and the marker written under a temporary
// name or deleted, durably.
#include "install/install.h"

#include "gamedata/game_files.h"
#include "host/host_files.h"
#include "journal/journal_file.h"
#include "program_exit.h"
#include "run/file_reports.h"
#include "run/journal_steps.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;

// The marker's steps are not checked as file steps: a failure is a run-time
// error.
void CheckMarkerStep(const HostResult& result, const char* step, const char* name = kInstallMarker) {
  if (Failed(result))
    RunTimeError(result.code, std::string(step) + " " + name + ": " + HostErrorText(result));
}

// Appends the lines of an announcement, stamped as its journal entry says.
void AppendAnnouncement(Run& run, const JournalEntry& entry, const std::vector<Text>& lines) {
  for (const Text& line : lines) AppendGameLogLine(run, line, entry.announcement.time, run.gameDate);
}

// The console lines of an install and of a removal, each written where its
// step is reached: the first as the step begins, the second once it is whole.
// The install's lines never reach the run log: the caller holds it.
void ShowAdding(Run& run) {
  WriteProgressLine(run, 14, kBulletText + " Adding KEL-VORAN to the universe...");
}
void ShowInstallSuccessful(Run& run) {
  WriteReportLine(run, "  " + kBulletText + " KEL-VORAN installation successful...");
}
void ShowRemoving(Run& run) {
  WriteProgressLine(run, 14, kBulletText + " Removing KEL-VORAN from the universe...");
}
void ShowRemovalMade(Run& run) { WriteReportLine(run, kBulletText + " KEL-VORAN has been removed..."); }

}  // namespace

Text RuleLine() {
  Text line = "~E";
  for (int i = 0; i < 38; ++i) line += "-=";
  return line;
}

std::vector<Text> InstallAnnouncement() {
  return {RuleLine(),
          "~B" + CenterText(Text(kDisplayName) + " " + kVersion, kAnnouncementWidth),
          "~2" + CenterText(kAttributionLine, kAnnouncementWidth),
          "~c" + CenterText("has been installed in this universe.", kAnnouncementWidth),
          "~c",
          RuleLine()};
}

std::vector<Text> RemovalAnnouncement() {
  return {RuleLine(),
          "~B" + CenterText(Text(kDisplayName) + " " + kVersion + " has been removed from this universe.",
                            kAnnouncementWidth),
          RuleLine()};
}

bool IsInstalled(Run& run) {
  if (run.markerLeft != MarkerState::kAsFound) return run.markerLeft == MarkerState::kPlaced;
  NameState state = NameState::kMissing;
  CheckMarkerStep(LookAtName(run.currentDir, kInstallMarker, state), "looking at");
  switch (state) {
    case NameState::kMissing: return false;
    case NameState::kRegularFile: return true;
    case NameState::kSymbolicLink: break;
    case NameState::kOther: CheckMarkerStep(kNotARegularFile, "reading"); return false;
  }
  CheckMarkerStep(HostResult{kAccessDenied, 0, HostResult::Refusal::kSymbolicLink}, "reading");
  return false;
}

void PrepareMarker(Run& run, const Text& date) {
  if (run.game.requireWritable)
    CheckMarkerStep(CheckAccess(run.currentDir, kNewInstallMarker, true), "creating", kNewInstallMarker);
  if (run.game.readOnly) return;
  // Written through the descriptor it was created with, never opened again
  // by name.
  CheckMarkerStep(CreateFreshInDir(run.currentDir, kNewInstallMarker, run.newMarker), "creating",
                  kNewInstallMarker);
  HostResult result = WriteAll(run.newMarker, date);
  if (!Failed(result)) result = SyncFile(run.newMarker);
  if (Failed(result)) {
    AbandonNewMarker(run);
    CheckMarkerStep(result, "writing");
  }
}

void PlaceMarker(Run& run) {
  run.markerLeft = MarkerState::kPlaced;
  if (run.game.readOnly) return;
  HostResult result = RenameInDir(run.currentDir, kNewInstallMarker, kInstallMarker, run.newMarker);
  const char* step = "renaming";
  if (!Failed(result)) {
    result = SyncHostDir(run.currentDir);
    step = "syncing";
  }
  CloseHostFile(run.newMarker);
  if (Failed(result)) {
    // No marker is left of a failed step, nor a file another put in its
    // place (there was none before): the next run makes it from the journal.
    RemoveInDir(run.currentDir, kNewInstallMarker);
    RemoveInDir(run.currentDir, kInstallMarker);
    run.markerLeft = MarkerState::kAsFound;
    CheckMarkerStep(result, step);
  }
}

void WriteMarker(Run& run, const Text& date) {
  PrepareMarker(run, date);
  PlaceMarker(run);
}

void AbandonNewMarker(Run& run) {
  if (run.newMarker < 0) return;
  CloseHostFile(run.newMarker);
  RemoveInDir(run.currentDir, kNewInstallMarker);
}

void DeleteMarker(Run& run) {
  if (run.game.requireWritable) CheckMarkerStep(CheckAccess(run.currentDir, ".", true), "deleting");
  run.markerLeft = MarkerState::kRemoved;
  if (run.game.readOnly) return;
  const HostResult removed = RemoveInDir(run.currentDir, kInstallMarker);
  if (removed.code != kFileNotFound) CheckMarkerStep(removed, "deleting");
  CheckMarkerStep(SyncHostDir(run.currentDir), "syncing");
}

void ShowInstalled(Run& run) {
  run.log.held = true;  // an install's lines never reach the run log
  ShowAdding(run);
  ShowInstallSuccessful(run);
  run.log.held = false;
}

void ShowRemoved(Run& run) {
  ShowRemoving(run);
  ShowRemovalMade(run);
}

void NoteRemovalComplete(Run& run, const AnnouncementEntry& entry) {
  run.removalComplete = true;
  JournalState& found = run.journal.found;
  found.removed = true;
  found.removedDate = entry.date;
  found.removedTime = entry.time;
}

void EndRemovedAlready(Run& run) {
  const JournalState& found = run.journal.found;
  Text when;
  if (found.removedDate.size() == 8) when += " on " + DateDisplayText(run.calendar, found.removedDate);
  if (!found.removedTime.empty()) when += " at " + TrimLeft(found.removedTime);
  WriteReportLine(run, kBulletText + " KEL-VORAN was removed from this game" + when + "...");
  CloseGameFiles(run);
  throw ProgramExit{kExitRemoved, ""};
}

void InstallInGame(Run& run) {
  // The marker is made first, under its temporary name: one that cannot be
  // made ends the run before anything is appended. It takes its place only
  // once the announcement is on disk: a game is never marked installed
  // without it.
  const JournalEntry entry = AnnouncementStep(run, Announcement::kInstall, run.gameDate);
  PrepareMarker(run, entry.announcement.date);
  run.log.held = true;  // an install's lines never reach the run log
  ShowAdding(run);
  RecordStep(run, entry);
  AppendAnnouncement(run, entry, InstallAnnouncement());
  EndIfFailed(run, SyncGameLog(run.game));
  PlaceMarker(run);
  RecordDone(run);
  ShowInstallSuccessful(run);
  run.log.held = false;
}

void RemoveFromGame(Run& run) {
  if (IsInstalled(run)) {
    SetForeground(run.console, 14);
    // Recorded first: a removal cut anywhere is finished by the next run.
    const JournalEntry entry = AnnouncementStep(run, Announcement::kRemoval, run.gameDate);
    RecordStep(run, entry);
    DeleteMarker(run);
    ShowRemoving(run);
    AppendAnnouncement(run, entry, RemovalAnnouncement());
    RecordDone(run);
    // The journal is kept, ending with the removal: the record that it was
    // made, should the removal be asked for again.
    NoteRemovalComplete(run, entry.announcement);
    ShowRemovalMade(run);
  } else if (run.journal.found.removed) {
    EndRemovedAlready(run);
  } else {
    WriteReportLine(run, kBulletText + " KEL-VORAN is not in this game...");
  }
  CloseGameFiles(run);
  throw ProgramExit{kExitRemoved, ""};
}

}  // namespace kv
