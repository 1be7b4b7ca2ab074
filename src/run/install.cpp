#include "run/install.h"

#include "gamedata/game_files.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;

// The marker's steps are not checked as file steps: a failure is a run-time
// error.
void CheckMarkerStep(const HostResult& result, const char* step) {
  if (Failed(result))
    RunTimeError(result.code, std::string(step) + " " + kInstallMarker + ": " + HostErrorText(result));
}

void CreateMarker(const Text& contents) {
  int fd = -1;
  CheckMarkerStep(OpenHostFile(kInstallMarker, OpenMode::kCreateEmpty, fd), "creating");
  const HostResult written = WriteAll(fd, contents);
  const HostResult closed = CloseHostFile(fd);
  CheckMarkerStep(written, "writing");
  CheckMarkerStep(closed, "closing");
}

}  // namespace

Text RuleLine() {
  Text line = "~E";
  for (int i = 0; i < 38; ++i) line += "-=";
  return line;
}

void InstallInGame(Run& run) {
  CreateMarker(TodayText(run.calendar));
  const Text bullet(1, kBullet);
  WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
  AppendGameLogLine(run, RuleLine());
  AppendGameLogLine(run, "~B" + CenterText(Text(kDisplayName) + " " + kVersion, kAnnouncementWidth));
  AppendGameLogLine(run, "~2" + CenterText(kAttributionLine, kAnnouncementWidth));
  AppendGameLogLine(run, "~c" + CenterText("has been installed in this universe.", kAnnouncementWidth));
  AppendGameLogLine(run, "~c");
  AppendGameLogLine(run, RuleLine());
  WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
}

void RemoveFromGame(Run& run) {
  const Text bullet(1, kBullet);
  if (FileExists(kInstallMarker)) {
    CheckMarkerStep(RemoveHostFile(kInstallMarker), "deleting");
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
