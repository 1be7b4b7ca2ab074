#include "run/install.h"

#include <vector>

#include "gamedata/game_files.h"
#include "host/host_files.h"
#include "program_exit.h"

namespace kv {
namespace {

constexpr int kAnnouncementWidth = 77;
constexpr int kInstallLines = 6;
constexpr std::size_t kMarkerLength = 8;  // the install date, as TodayText gives it

// The marker's steps are not checked as file steps: a failure is a run-time
// error.
void CheckMarkerStep(const HostResult& result, const char* step, const char* name = kInstallMarker) {
  if (Failed(result))
    RunTimeError(result.code, std::string(step) + " " + name + ": " + HostErrorText(result));
}

// The marker is made under a temporary name, KELVORAN.INS.new, and takes its
// own name only once the announcement is whole in the game's log, so that a
// failure anywhere leaves no marker and the next run installs again. While
// the announcement is appended the temporary marker holds, after the date
// and a line end, the number of lines the game's log held before it: an
// install cut off by a kill is taken back to there by the next run. Once the
// announcement is in, it is cut to the date alone and renamed. It is written,
// cut and renamed through the descriptor it was created with, never opened
// again by name.
int WriteNewMarker(Run& run, const Text& contents) {
  int fd = -1;
  CheckMarkerStep(CreateFreshInDir(run.currentDir, kNewInstallMarker, fd), "creating", kNewInstallMarker);
  HostResult written = WriteAll(fd, contents);
  if (!Failed(written)) written = SyncFile(fd);
  if (Failed(written)) {
    CloseHostFile(fd);
    RemoveInDir(run.currentDir, kNewInstallMarker);
  }
  CheckMarkerStep(written, "writing", kNewInstallMarker);
  return fd;
}

HostResult CutNewMarkerToTheDate(int fd) {
  const HostResult result = TruncateFile(fd, kMarkerLength);
  return Failed(result) ? result : SyncFile(fd);
}

// The temporary marker's contents, as far as they tell anything, with the
// file left open in `fd` (-1 when there is none that can be read).
Text ReadNewMarker(Run& run, int& fd) {
  if (Failed(OpenInDir(run.currentDir, kNewInstallMarker, OpenMode::kRead, FileKind::kOwnFile, fd)))
    return Text();
  char buffer[64];
  std::size_t got = 0;
  ReadSome(fd, buffer, sizeof buffer, got);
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
  NameState state = NameState::kMissing;
  LookAtName(run.currentDir, kNewInstallMarker, state);
  if (state != NameState::kRegularFile) return false;  // anything else is replaced by a fresh one
  int fd = -1;
  const Text marker = ReadNewMarker(run, fd);
  if (fd >= 0 && marker.size() == kMarkerLength) {
    const HostResult renamed = RenameInDir(run.currentDir, kNewInstallMarker, kInstallMarker, fd);
    CloseHostFile(fd);
    CheckMarkerStep(renamed, "renaming");
    CheckMarkerStep(SyncHostDir(run.currentDir), "syncing");
    WriteReportLine(run, "  " + Text(1, kBullet) + " KEL-VORAN installation successful...");
    return true;
  }
  if (fd >= 0) CloseHostFile(fd);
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

bool IsInstalled(Run& run) {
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

void InstallInGame(Run& run) {
  const Text bullet(1, kBullet);
  if (run.preview) {  // the lines a real run would show, nothing written
    WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
    WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
    return;
  }
  if (CarryOnCutOffInstall(run)) return;
  const std::uint64_t before = CountGameLogLines(run.game, run.console);
  int marker =
      WriteNewMarker(run, TodayText(run.calendar) + "\n" + DecimalText(static_cast<std::int64_t>(before)));
  // Taken back under both names: a rename that failed in its check has
  // been made, and there was no marker before.
  const auto takeBackMarker = [&run, &marker] {
    if (marker >= 0) CloseHostFile(marker);
    RemoveInDir(run.currentDir, kNewInstallMarker);
    RemoveInDir(run.currentDir, kInstallMarker);
  };
  WriteProgressLine(run, 14, bullet + " Adding KEL-VORAN to the universe...");
  Announce(run, InstallAnnouncement(), before, [&] { takeBackMarker(); });
  try {
    CheckMarkerStep(CutNewMarkerToTheDate(marker), "writing");
    CheckMarkerStep(RenameInDir(run.currentDir, kNewInstallMarker, kInstallMarker, marker), "renaming");
    CheckMarkerStep(SyncHostDir(run.currentDir), "syncing");
  } catch (...) {
    // Nothing of a failed install stays: no marker, no announcement.
    takeBackMarker();
    try {
      CutBackGameLog(run.game, run.console, before, kInstallLines);
    } catch (const ProgramExit&) {
    }
    throw;
  }
  CloseHostFile(marker);
  WriteReportLine(run, "  " + bullet + " KEL-VORAN installation successful...");
}

void RemoveFromGame(Run& run) {
  const Text bullet(1, kBullet);
  if (IsInstalled(run)) {
    if (!run.preview) {
      CheckMarkerStep(RemoveInDir(run.currentDir, kInstallMarker), "deleting");
      CheckMarkerStep(SyncHostDir(run.currentDir), "syncing");
    }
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
    const HostResult removed = RemoveJournal(run.game.Dir);
    if (Failed(removed))
      RunTimeError(removed.code, std::string("deleting ") + kJournalName + ": " + HostErrorText(removed));
  }
  CloseGameFiles(run);
  throw ProgramExit{kExitRemoved, ""};
}

}  // namespace kv
