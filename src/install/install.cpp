// The install and the removal: each announcement recorded in the journal,
// then appended to the game's log, and the marker written under a temporary
// name or deleted, durably.
#include "install/install.h"

#include "gamedata/game_files.h"
#include "host/host_files.h"
#include "journal/journal_file.h"
#include "payday/journal_steps.h"
#include "program_exit.h"
#include "run/file_reports.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;

const Text kBulletText(1, kBullet);

// The marker's steps are not checked as file steps: a failure is a run-time
// error.
void CheckMarkerStep(const HostResult& result, const char* step, const char* name = kInstallMarker) {
  if (Failed(result))
    RunTimeError(result.code, std::string(step) + " " + name + ": " + HostErrorText(result));
}

// Appends the lines of an announcement, recorded in the journal first.
void Announce(Run& run, Announcement which, const std::vector<Text>& lines) {
  const JournalEntry entry = AnnouncementStep(run, which, run.gameDate);
  RecordStep(run, entry);
  for (const Text& line : lines) AppendGameLogLine(run, line, entry.announcement.time, run.gameDate);
}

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
  if (run.markerLeft >= 0) return run.markerLeft == 1;
  NameState state = NameState::kMissing;
  CheckMarkerStep(LookAtName(run.currentDir, kInstallMarker, state), "looking at");
  switch (state) {
    case NameState::kMissing: return false;
    case NameState::kRegularFile: return true;
    case NameState::kSymbolicLink: break;
    case NameState::kOther: CheckMarkerStep(kNotARegularFile, "reading"); return false;
  }
  CheckMarkerStep(HostResult{5, 0, HostResult::Refusal::kSymbolicLink}, "reading");
  return false;
}

void WriteMarker(Run& run, const Text& date) {
  if (run.game.RequireWritable)
    CheckMarkerStep(CheckAccess(run.currentDir, kNewInstallMarker, true), "creating", kNewInstallMarker);
  run.markerLeft = 1;
  if (run.game.ReadOnly) return;
  // Written through the descriptor it was created with, never opened again
  // by name.
  int fd = -1;
  CheckMarkerStep(CreateFreshInDir(run.currentDir, kNewInstallMarker, fd), "creating", kNewInstallMarker);
  HostResult result = WriteAll(fd, date);
  if (!Failed(result)) result = SyncFile(fd);
  const char* step = "writing";
  if (!Failed(result)) {
    result = RenameInDir(run.currentDir, kNewInstallMarker, kInstallMarker, fd);
    step = "renaming";
  }
  if (!Failed(result)) {
    result = SyncHostDir(run.currentDir);
    step = "syncing";
  }
  CloseHostFile(fd);
  if (Failed(result)) {
    // No marker is left of a failed step, nor a file another put in its
    // place (there was none before): the next run makes it from the journal.
    RemoveInDir(run.currentDir, kNewInstallMarker);
    RemoveInDir(run.currentDir, kInstallMarker);
    CheckMarkerStep(result, step);
  }
}

void DeleteMarker(Run& run) {
  if (run.game.RequireWritable) CheckMarkerStep(CheckAccess(run.currentDir, ".", true), "deleting");
  run.markerLeft = 0;
  if (run.game.ReadOnly) return;
  const HostResult removed = RemoveInDir(run.currentDir, kInstallMarker);
  if (removed.code != 2) CheckMarkerStep(removed, "deleting");
  CheckMarkerStep(SyncHostDir(run.currentDir), "syncing");
}

void InstallInGame(Run& run) {
  WriteProgressLine(run, 14, kBulletText + " Adding KEL-VORAN to the universe...");
  Announce(run, Announcement::kInstall, InstallAnnouncement());
  // The marker takes its place only once the announcement is on disk: a
  // game is never marked installed without it.
  EndIfFailed(run, SyncGameLog(run.game));
  WriteMarker(run, TodayText(run.calendar));
  RecordDone(run);
  WriteReportLine(run, "  " + kBulletText + " KEL-VORAN installation successful...");
}

void RemoveFromGame(Run& run) {
  if (IsInstalled(run)) {
    SetForeground(run.console, 14);
    // Recorded first: a removal cut anywhere is finished by the next run.
    const JournalEntry entry = AnnouncementStep(run, Announcement::kRemoval, run.gameDate);
    RecordStep(run, entry);
    DeleteMarker(run);
    WriteProgressLine(run, 14, kBulletText + " Removing KEL-VORAN from the universe...");
    for (const Text& line : RemovalAnnouncement())
      AppendGameLogLine(run, line, entry.announcement.time, run.gameDate);
    RecordDone(run);
    WriteReportLine(run, kBulletText + " KEL-VORAN has been removed...");
  } else {
    WriteReportLine(run, kBulletText + " KEL-VORAN is not in this game...");
  }
  // The journal goes with the program, once every step of it is made.
  DeleteJournal(run);
  CloseGameFiles(run);
  throw ProgramExit{kExitRemoved, ""};
}

}  // namespace kv
