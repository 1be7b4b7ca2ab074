#include "run/install.h"

#include <algorithm>
#include <vector>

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

std::vector<Text> InstallAnnouncement() {
  return {RuleLine(),
          "~B" + CenterText(Text(kDisplayName) + " " + kVersion, kAnnouncementWidth),
          "~2" + CenterText(kAttributionLine, kAnnouncementWidth),
          "~c" + CenterText("has been installed in this universe.", kAnnouncementWidth),
          "~c",
          RuleLine()};
}

// An install cut off by a kill leaves its temporary marker behind, and may
// have left the first lines of its announcement at the end of the game's
// log: those lines go, so that the install made now is whole and single.
void TakeBackCutOffInstall(Run& run, const std::vector<Text>& announcement) {
  if (!FileExists(kNewInstallMarker)) return;
  const std::uint64_t lines = CountGameLogLines(run.game, run.console);
  for (std::uint64_t k = std::min<std::uint64_t>(announcement.size(), lines); k > 0; --k) {
    bool ours = true;
    for (std::uint64_t i = 0; i < k && ours; ++i) {
      Text text;
      ours = ReadGameLogText(run.game, lines - k + i, text) && text == announcement[i];
    }
    if (ours) {
      CutBackGameLog(run.game, run.console, lines - k, k);
      return;
    }
  }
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
  const std::vector<Text> announcement = InstallAnnouncement();
  TakeBackCutOffInstall(run, announcement);
  const std::uint64_t logLines = CountGameLogLines(run.game, run.console);
  WriteNewMarker(TodayText(run.calendar));
  try {
    WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
    for (const Text& line : announcement) AppendGameLogLine(run, line);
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
