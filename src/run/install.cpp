#include "run/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/terminal_posix.h"
#include "gamedata/game_files.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;

[[noreturn]] void MarkerFailed(const char* step) {
  const int error = errno;
  RunTimeError(ResultFromErrno(error, IoDirection::kWrite),
               std::string(step) + " " + kInstallMarker + ": " + std::strerror(error));
}

void CreateMarker(const Text& contents) {
  const HostPath host = ResolveHostPath(kInstallMarker);
  const int fd = open(host.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) MarkerFailed("creating");
  try {
    WriteAllOrFail(fd, contents, (std::string("writing ") + kInstallMarker).c_str());
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) MarkerFailed("closing");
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
  AppendGameLogLine(run, "~B" + CenterText(Text(kDisplayName) + " v1.7.", kAnnouncementWidth));
  AppendGameLogLine(run, "~2" + CenterText(kAttributionLine, kAnnouncementWidth));
  AppendGameLogLine(run, "~c" + CenterText("has been installed in this universe.", kAnnouncementWidth));
  AppendGameLogLine(run, "~c");
  AppendGameLogLine(run, RuleLine());
  WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
}

void RemoveFromGame(Run& run) {
  const Text bullet(1, kBullet);
  if (FileExists(kInstallMarker)) {
    if (unlink(ResolveHostPath(kInstallMarker).path.c_str()) != 0) MarkerFailed("deleting");
    WriteProgressLine(run, 14, bullet + " Removing KEL-VORAN from the universe...");
    AppendGameLogLine(run, RuleLine());
    AppendGameLogLine(run,
                      "~B" + CenterText(Text(kDisplayName) + " v1.7. has been removed from this universe.",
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
