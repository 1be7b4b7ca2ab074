#include "run/install.h"

#include "gamedata/game_files.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;
constexpr int kAnnouncementLines = 6;

// The marker's steps are not checked as file steps: a failure is a run-time
// error.
void CheckMarkerStep(const HostResult& result, const char* step) {
  if (Failed(result))
    RunTimeError(result.code, std::string(step) + " " + kInstallMarker + ": " + HostErrorText(result));
}

// The marker is written under a temporary name and synced; it takes its own
// name only once the announcement is in the game's log, so that a failure
// anywhere leaves no marker and the next run installs again.
void WriteNewMarker(const Text& contents) {
  int fd = -1;
  CheckMarkerStep(CreateFreshFile(kNewInstallMarker, fd), "creating");
  const HostResult written = WriteAll(fd, contents);
  const HostResult closed = SyncAndClose(fd);
  if (Failed(written) || Failed(closed)) RemoveHostFile(kNewInstallMarker);
  CheckMarkerStep(written, "writing");
  CheckMarkerStep(closed, "closing");
}

void AnnounceInstall(Run& run) {
  AppendGameLogLine(run, RuleLine());
  AppendGameLogLine(run, "~B" + CenterText(Text(kDisplayName) + " " + kVersion, kAnnouncementWidth));
  AppendGameLogLine(run, "~2" + CenterText(kAttributionLine, kAnnouncementWidth));
  AppendGameLogLine(run, "~c" + CenterText("has been installed in this universe.", kAnnouncementWidth));
  AppendGameLogLine(run, "~c");
  AppendGameLogLine(run, RuleLine());
}

}  // namespace

Text RuleLine() {
  Text line = "~E";
  for (int i = 0; i < 38; ++i) line += "-=";
  return line;
}

void InstallInGame(Run& run) {
  const Text bullet(1, kBullet);
  if (run.preview) {  // the lines a real run would show, nothing written
    WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
    WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
    return;
  }
  const std::uint64_t logLines = CountGameLogLines(run.game, run.console);
  WriteNewMarker(TodayText(run.calendar));
  try {
    WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
    AnnounceInstall(run);
    CheckMarkerStep(RenameHostFile(kNewInstallMarker, kInstallMarker), "renaming");
  } catch (...) {
    // Nothing of a failed install stays: no marker, and no part of the
    // announcement, which the next run makes whole.
    RemoveHostFile(kNewInstallMarker);
    try {
      CutBackGameLog(run.game, run.console, logLines, kAnnouncementLines);
    } catch (const ProgramExit&) {
      // The failure being reported comes first.
    }
    throw;
  }
  WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
}

void RemoveFromGame(Run& run) {
  const Text bullet(1, kBullet);
  if (FileExists(kInstallMarker)) {
    if (!run.preview) {
      CheckMarkerStep(RemoveHostFile(kInstallMarker), "deleting");
      // The record of the last payday goes with the marker.
      const HostResult removed = RemoveJournal(run.game.DataPath);
      if (Failed(removed))
        RunTimeError(removed.code, std::string("deleting ") + kJournalName + ": " + HostErrorText(removed));
    }
    WriteProgressLine(run, 14, bullet + " Removing KEL-VORAN from the universe...");
    AppendGameLogLine(run, RuleLine());
    AppendGameLogLine(
        run, "~B" + CenterText(Text(kDisplayName) + " " + kVersion + " has been removed from this universe.",
                               kAnnouncementWidth));
    AppendGameLogLine(run, RuleLine());
    WriteReportLine(run, bullet + " KEL-VORAN has been removed...");
  } else {
    WriteReportLine(run, bullet + " KEL-VORAN is not in this game...");
  }
  CloseGameFiles(run);
  throw ProgramExit{125, ""};
}

}  // namespace kv
