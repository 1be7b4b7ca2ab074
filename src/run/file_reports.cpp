// The reports of failed steps on the game's files: the console's lines, the
// line on standard error with a hint for the sysop, and the exit code; and
// TWCFIG.DAT read at start-up.
#include "run/file_reports.h"

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "host/run_as.h"
#include "program_exit.h"

namespace kv {
namespace {

bool Writes(const FileStep& step) {
  return step.kind != StepKind::kRead && step.kind != StepKind::kSeekRead && step.kind != StepKind::kReadFile;
}

// What the sysop can do about the failure, where the program can tell.
std::string HintFor(const Run& run, const FileStep& step) {
  const GameData& game = run.game;
  const HostResult& r = step.result;
  const std::string directory = DirectoryPathOf(game.DataPath);
  const std::string user = UserNameOf(RunUser());
  if (game.Dir.fd < 0 && r.code == 5)
    return user + " may not enter the directory " + directory +
           ": run KEL-VORAN as the game's owner, or give " + user + " access to it";
  if (game.Dir.fd < 0 && r.code == 3)
    return "there is no directory " + directory +
           ": give the game's directory with /DP:DIR, or run KEL-VORAN in it (a drive letter X: needs "
           "KELVORAN_DRIVE_X)";
  if (step.file == GameFileId::kConfig && step.kind == StepKind::kConfig && r.code == 2)
    return "there is no game in " + directory +
           ": run KEL-VORAN in the game's directory, or give it with /DP:DIR";
  switch (r.refusal) {
    case HostResult::Refusal::kForeignLink:
      return "KEL-VORAN follows a game file's link only when the run's user owns it: replace the link by the "
             "file, or make the link as " +
             user;
    case HostResult::Refusal::kNotARegularFile: return "a game file must be a regular file";
    case HostResult::Refusal::kSymbolicLink:
    case HostResult::Refusal::kReplaced:
    case HostResult::Refusal::kNone: break;
  }
  if (r.code == 5 && r.error != 0 && game.Dir.fd >= 0) {
    const char* name = GameFileName(step.file);
    const bool canRead = MayAccess(game.Dir, name, false);
    const bool canWrite = MayAccess(game.Dir, name, true);
    if (canRead && !canWrite && (!game.ReadOnly || game.RequireWritable))
      return "the payday needs to write " + std::string(name) + ", which " + user + " may only read: give " +
             user + " write access to it, or run KEL-VORAN as the game's owner";
    if (!canRead) return user + " may not read " + std::string(name) + ": run KEL-VORAN as the game's owner";
  }
  if (step.file == GameFileId::kTraders && step.kind == StepKind::kRead && r.code == 100 && r.error == 0) {
    std::uint64_t size = 0;
    FileSize(game.Traders.fd, size);
    const std::uint64_t records = size / kTraderRecordSize;
    return "TWUSER.DAT holds " + DecimalText(static_cast<std::int64_t>(records)) + " records (traders 1 to " +
           DecimalText(static_cast<std::int64_t>(records > 0 ? records - 1 : 0)) +
           "), but TWCFIG.DAT counts " + DecimalText(TraderCount(game.Config)) +
           " traders: restore TWUSER.DAT, or mend the game's trader count";
  }
  if (DiskFull(r)) return "the disk is full";
  if (r.code == 150) return "the file system is read-only";
  if (Writes(step) && r.code == 101 && r.error == 0)
    return "not all of it could be written: the disk may be full";
  return std::string();
}

void Report(Run& run, const FileStep& step) {
  CheckIoResult(run.console, step.result.code, StepDescription(run.game, step));
}

}  // namespace

bool CheckIoResult(Console& console, std::uint16_t code, const Text& description) {
  if (code == 0) return false;
  for (const Text& line : IoReportLines(code, description)) WriteLine(console, line);
  return true;
}

std::string ExplainFailedStep(const Run& run, const FileStep& step) {
  std::string line = HostPathOf(run.game, step) + ": " + HostErrorText(step.result);
  const std::string hint = HintFor(run, step);
  if (!hint.empty()) line += "; " + hint;
  return line;
}

std::string ExplainUnreadable(const Run& run, const char* name, const HostResult& result) {
  std::string line = FullHostPath(run.game.DataPath + name) + ": " + HostErrorText(result);
  if (result.code == 5 && !MayAccess(run.game.Dir, name, false))
    line += "; " + UserNameOf(RunUser()) + " may not read " + name + ": run KEL-VORAN as the game's owner";
  return line;
}

void EndIfFailed(Run& run, const FileStep& step) {
  if (!Failed(step)) return;
  Report(run, step);
  run.failure = ExplainFailedStep(run, step);
  throw ProgramExit{ExitCodeOf(step), ""};
}

void ReportIfFailed(Run& run, const FileStep& step) {
  if (!Failed(step)) return;
  Report(run, step);
  Warn(run.warnings, ExplainFailedStep(run, step));
}

void InitGameData(Run& run) {
  if (ParamExists(run.params, "?")) return;
  const FileStep read = ReadGameConfig(run.game);
  if (Failed(read)) {
    Report(run, read);
    WriteLine(run.console, "Unable to open " + FullName(run.game, "TWCFIG.DAT") + ".");
    run.failure = ExplainFailedStep(run, read);
    throw ProgramExit{99, ""};
  }
  // The game day is written back once the game files are open and held
  // (WriteBackGameDay).
}

void WriteBackGameDay(Run& run) {
  // A failure is reported, and the next run tries again.
  if (run.game.GameDayUnset && !run.game.ReadOnly) ReportIfFailed(run, WriteGameConfig(run.game));
}

}  // namespace kv
