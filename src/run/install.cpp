#include "run/install.h"

#include <vector>

#include "gamedata/game_files.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;
constexpr int kInstallLines = 6;
constexpr std::size_t kMarkerLength = 8;  // the install date, as TodayText gives it

// The marker's steps are not checked as file steps: a failure is a run-time
// error.
void CheckMarkerStep(const HostResult& result, const char* step) {
  if (Failed(result))
    RunTimeError(result.code, std::string(step) + " " + kInstallMarker + ": " + HostErrorText(result));
}

// The marker is made under a temporary name, KELVORAN.INS.new, and takes its
// own name only once the announcement is whole in the game's log, so that a
// failure anywhere leaves no marker and the next run installs again. While
// the announcement is appended the temporary marker holds, after the date
// and a line end, the number of lines the game's log held before it: an
// install cut off by a kill is taken back to there by the next run. Once the
// announcement is in, it is cut to the date alone and renamed.
void WriteNewMarker(const Text& contents) {
  int fd = -1;
  CheckMarkerStep(CreateFreshFile(kNewInstallMarker, fd), "creating");
  const HostResult written = WriteAll(fd, contents);
  const HostResult closed = SyncAndClose(fd);
  if (Failed(written) || Failed(closed)) RemoveHostFile(kNewInstallMarker);
  CheckMarkerStep(written, "writing");
  CheckMarkerStep(closed, "closing");
}

HostResult CutNewMarkerToTheDate() {
  int fd = -1;
  HostResult result = OpenHostFile(kNewInstallMarker, OpenMode::kUpdate, fd);
  if (Failed(result)) return result;
  result = TruncateFile(fd, kMarkerLength);
  const HostResult closed = SyncAndClose(fd);
  return Failed(result) ? result : closed;
}

// The temporary marker's contents, as far as they tell anything.
Text ReadNewMarker() {
  int fd = -1;
  if (Failed(OpenHostFile(kNewInstallMarker, OpenMode::kRead, fd))) return Text();
  char buffer[64];
  std::size_t got = 0;
  ReadSome(fd, buffer, sizeof buffer, got);
  CloseHostFile(fd);
  return Text(buffer, got);
}

std::vector<Text> InstallAnnouncement() {
  return {RuleLine(),
          "~B" + CenterText(Text(kDisplayName) + " " + kVersion, kAnnouncementWidth),
          "~2" + CenterText(kAttributionLine, kAnnouncementWidth),
          "~c" + CenterText("has been installed in this universe.", kAnnouncementWidth),
          "~c",
          RuleLine()};
}

// Appends the lines of an announcement; when any step fails, the lines
// appended so far are taken back, then the failure goes on.
template <class Failing>
void Announce(Run& run, const std::vector<Text>& lines, std::uint64_t before, Failing onFailure) {
  try {
    for (const Text& line : lines) AppendGameLogLine(run, line);
  } catch (...) {
    onFailure();
    try {
      CutBackGameLog(run.game, run.console, before, lines.size());
    } catch (const ProgramExit&) {
      // The failure being reported comes first.
    }
    throw;
  }
}

// An install cut off by a kill left its temporary marker. Holding the date
// alone, its announcement is whole: the install is finished here (true).
// Holding the count of the log's lines before it, the announcement's lines
// appended since are taken back, and the install is made afresh (false).
bool CarryOnCutOffInstall(Run& run) {
  if (!FileExists(kNewInstallMarker)) return false;
  const Text marker = ReadNewMarker();
  if (marker.size() == kMarkerLength) {
    CheckMarkerStep(RenameHostFile(kNewInstallMarker, kInstallMarker), "renaming");
    CheckMarkerStep(SyncDirectoryOf(kInstallMarker), "syncing");
    WriteReportLine(run, "  " + Text(1, kBullet) + " KEL-VORAN installation successful...");
    return true;
  }
  std::uint64_t before = 0;
  if (marker.size() > kMarkerLength + 1 && marker[kMarkerLength] == '\n' &&
      ReadDigits(std::string_view(marker).substr(kMarkerLength + 1), 10, ~std::uint64_t{0}, before))
    CutBackGameLog(run.game, run.console, before, kInstallLines);
  return false;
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
  if (CarryOnCutOffInstall(run)) return;
  const std::uint64_t before = CountGameLogLines(run.game, run.console);
  WriteNewMarker(TodayText(run.calendar) + "\n" + DecimalText(static_cast<std::int64_t>(before)));
  bool renamed = false;
  const auto takeBackMarker = [&renamed] { RemoveHostFile(renamed ? kInstallMarker : kNewInstallMarker); };
  WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
  Announce(run, InstallAnnouncement(), before, [&] { takeBackMarker(); });
  try {
    CheckMarkerStep(CutNewMarkerToTheDate(), "writing");
    CheckMarkerStep(RenameHostFile(kNewInstallMarker, kInstallMarker), "renaming");
    renamed = true;
    CheckMarkerStep(SyncDirectoryOf(kInstallMarker), "syncing");
  } catch (...) {
    // Nothing of a failed install stays: no marker, no announcement.
    takeBackMarker();
    try {
      CutBackGameLog(run.game, run.console, before, kInstallLines);
    } catch (const ProgramExit&) {
    }
    throw;
  }
  WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
}

void RemoveFromGame(Run& run) {
  const Text bullet(1, kBullet);
  if (FileExists(kInstallMarker)) {
    if (!run.preview) CheckMarkerStep(RemoveHostFile(kInstallMarker), "deleting");
    WriteProgressLine(run, 14, bullet + " Removing KEL-VORAN from the universe...");
    const std::uint64_t before = CountGameLogLines(run.game, run.console);
    Announce(run,
             {RuleLine(),
              "~B" + CenterText(Text(kDisplayName) + " " + kVersion + " has been removed from this universe.",
                                kAnnouncementWidth),
              RuleLine()},
             before, [] {});
    WriteReportLine(run, bullet + " KEL-VORAN has been removed...");
  } else {
    WriteReportLine(run, bullet + " KEL-VORAN is not in this game...");
  }
  // The record of the last payday goes with the program.
  if (!run.preview) {
    const HostResult removed = RemoveJournal(run.game.DataPath);
    if (Failed(removed))
      RunTimeError(removed.code, std::string("deleting ") + kJournalName + ": " + HostErrorText(removed));
  }
  CloseGameFiles(run);
  throw ProgramExit{kExitRemoved, ""};
}

}  // namespace kv
