// The reports of failed steps on the game's files: the console's lines, the
// line on standard error with a hint for the sysop, and the exit code; and
// TWCFIG.DAT read at start-up.
#include "run/file_reports.h"

#include "console/console.h"
#include "diagnostics/diagnostics.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "host/run_as.h"
#include "program_exit.h"

namespace kv {
namespace {

// Every kind but the three reads counts as a write, opening included. HintFor asks this only
// together with a disk write error, which narrows it again.
bool Writes(const FileStep& step) {
  return step.kind != StepKind::kRead && step.kind != StepKind::kSeekRead && step.kind != StepKind::kReadFile;
}

// The rights of one class (owner, group, others) in the permission bits.
constexpr unsigned kMayRead = 4;
constexpr unsigned kMayWrite = 2;

// Expects at least one right: zero would come out as "write". AccessHint checks for zero before
// each call.
std::string RightsText(unsigned rights) {
  if (rights == (kMayRead | kMayWrite)) return "read and write";
  return rights == kMayRead ? "read" : "write";
}

// The letters chmod takes after `u+` or `g+`: 6 gives "rw" and 2 gives "w".
std::string RightsLetters(unsigned rights) {
  return std::string((rights & kMayRead) != 0 ? "r" : "") + ((rights & kMayWrite) != 0 ? "w" : "");
}

// Four octal digits, filled from the right, three bits at a time: the bits of 0640 give '0', '4',
// '6' and then the leading '0'. Bits above the lowest twelve are dropped.
std::string ModeText(unsigned mode) {
  std::string text = "0000";
  for (std::size_t i = 4; i-- > 0; mode >>= 3) text[i] = static_cast<char>('0' + (mode & 7));
  return text;
}

// True when DP was given without a directory ("/DP", "/DP:"), which makes
// the data path the root directory.
bool DataPathOptionBlank(const Run& run) {
  // An option that was not given is not a blank one: without DP the current directory is meant,
  // not the root directory.
  if (ParamSlot(run.params, "DP") == 0) return false;
  return ParamText(run.params, "DP").find_first_not_of(' ') == Text::npos;
}

// The drive the game's directory is on when no directory is set for it;
// '\0' otherwise.
char UnmappedDrive(const GameData& game) {
  const char drive = DriveLetterOf(game.DataPath);
  return drive != '\0' && DriveDirectory(drive).empty() ? drive : '\0';
}

// The directory that a name on a drive stands for when the drive's
// directory is `base`: "C:\TW\" with C: in /srv/bbs is /srv/bbs/TW.
std::string OnDrive(const std::string& base, const std::string& name) {
  std::string path = base;
  // The first two characters, the letter and its colon, are skipped, so the name must have at
  // least those two.
  for (const char c : name.substr(2)) {
    const char host = c == '\\' ? '/' : c;
    // A separator is dropped when the path already ends in one: "/srv/bbs/" and "\TW\" join as
    // "/srv/bbs/TW/", and the loop below then takes off the last slash. A lone "/" is kept.
    if (host == '/' && !path.empty() && path.back() == '/') continue;
    path += host;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string UnmappedDriveHint(const GameData& game, char drive) {
  const std::string letter = std::string(1, drive) + ":";
  const std::string variable = DriveVariable(drive);
  const std::string example = "/srv/bbs";
  // The example base is passed with a slash at its end, so that a name without a backslash after
  // the colon, such as "C:TW", also becomes /srv/bbs/TW and not /srv/bbsTW.
  return "the game's directory " + game.DataPath + " needs " + variable + ", the directory that " + letter +
         " stands for (" + variable + "=" + example + " makes it " + OnDrive(example + "/", game.DataPath) +
         "), or give it with /DP:DIR as this system names it";
}

// A file step refused for want of rights to a file in the game's directory.
std::string AccessHintFor(const Run& run, const std::string& name, bool writes) {
  HostFileMode mode;
  HostOwner gameOwner;
  // Without the file's mode and the directory's owner there is nothing to reason from. The empty
  // text makes both callers fall back on what MayAccess says.
  if (Failed(ModeOf(run.game.dir, name, mode)) || Failed(OwnerOf(run.game.dir, gameOwner)))
    return std::string();
  AccessFacts facts;
  facts.file = name;
  facts.user = UserNameOf(RunUser());
  facts.owner = UserNameOf(mode.uid);
  facts.group = GroupNameOf(mode.gid);
  facts.gameOwner = UserNameOf(gameOwner.uid);
  facts.mode = mode.mode;
  facts.inGroup = RunInGroup(mode.gid);
  facts.writes = writes;
  return AccessHint(facts);
}

// A write refused by a read-only file system. Under the shipped systemd
// unit only the directory it runs in is writable: a game elsewhere (DP)
// needs a drop-in.
std::string ReadOnlyHint(const GameData& game) {
  const std::string directory = DirectoryPathOf(game.DataPath);
  const std::string remount = "remount it read-write (findmnt -T " + directory + " shows the mount)";
  // The advice on the unit needs both signs: a directory given with DP, and standard error going
  // to the journal. Otherwise the mount is the thing to look at.
  if (game.DataPath.empty() || !StandardErrorIsJournal())
    return "the file system of " + directory + " is mounted read-only: " + remount;
  // The instance is named after the current directory, not the game's: a service running in
  // /srv/bbs/tw is kelvoran@srv-bbs-tw.service, and that is the unit whose drop-in must be edited.
  const std::string unit = "kelvoran@" + UnitInstanceOf(DirectoryPathOf("")) + ".service";
  return directory +
         " is read-only to this service: kelvoran@.service may write only the directory it runs in, so add " +
         directory + " to ReadWritePaths= in a drop-in (systemctl edit " + unit +
         "); or, where its file system is mounted read-only, " + remount;
}

// What the sysop can do about the failure, where the program can tell.
std::string HintFor(const Run& run, const FileStep& step) {
  // The first case that fits gives the hint, so the order matters: a directory that could not be
  // opened comes first, then a missing game, refused links and file types, rights, and last the
  // state of the disk.
  const GameData& game = run.game;
  const HostResult& r = step.result;
  const std::string directory = DirectoryPathOf(game.DataPath);
  const std::string user = UserNameOf(RunUser());
  // No game shows in two ways: the directory is not there, or it opened but holds no TWCFIG.DAT. A
  // blank /DP usually ends in the second, since the root directory exists; it is tested first
  // because the general hint would only say that there is no game in "/".
  const bool noGame =
      (game.dir.fd < 0 && r.code == kPathNotFound) ||
      (step.file == GameFileId::kConfig && step.kind == StepKind::kConfig && r.code == kFileNotFound);
  if (noGame && DataPathOptionBlank(run))
    return "/DP names no directory: DP needs the game's directory (/DP:DIR), "
           "or leave /DP out for the current directory";
  // The file's mode cannot be looked up through a directory that is not open, so this case speaks
  // of the directory and returns before AccessHintFor is tried.
  if (game.dir.fd < 0 && r.code == kAccessDenied)
    return user + " may not enter the directory " + directory +
           ": run KEL-VORAN as the game's owner, or give " + user + " access to it";
  if (game.dir.fd < 0 && r.code == kPathNotFound) {
    // A drive without a directory is the real cause here, so it is named before the general words
    // about a missing directory.
    if (const char drive = UnmappedDrive(game); drive != '\0') return UnmappedDriveHint(game, drive);
    const char drive = DriveLetterOf(game.DataPath);
    const bool mapped = DrivesAreMapped();
    // A path with a drive letter is shown next to the variable that translated it, so that a wrong
    // setting can be seen. When drives are mapped but the path has no letter, the text at the end
    // of the hint tells how letters work instead.
    const std::string how =
        drive != '\0' && mapped
            ? " (" + game.DataPath + ", with " + DriveVariable(drive) + "=" + DriveDirectory(drive) + ")"
            : std::string();
    return "there is no directory " + directory + how +
           ": give the game's directory with /DP:DIR, or run KEL-VORAN in it" +
           (drive != '\0' || !mapped ? "" : " (a drive letter X: needs KELVORAN_DRIVE_X)");
  }
  if (step.file == GameFileId::kConfig && step.kind == StepKind::kConfig && r.code == kFileNotFound)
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
    // These refusals have no hint of their own; the result code decides below.
    case HostResult::Refusal::kNone: break;
  }
  if (r.code == kAccessDenied && r.error != 0 && game.dir.fd >= 0) {
    const char* name = GameFileName(step.file);
    // Judged by what the whole run needs, not by the step that failed: a run that will write later
    // is told of the missing write access already when a read is refused, and the sysop can mend
    // both at once.
    const bool writes = !game.readOnly || game.requireWritable;
    const std::string hint = AccessHintFor(run, name, writes);
    if (!hint.empty()) return hint;
    // Reached when the mode could not be read or its bits would allow the access. The question is
    // now put to MayAccess, whose answer does not depend on reading the bits here. If it grants
    // both rights, no hint is given from this block.
    const bool canRead = MayAccess(game.dir, name, false);
    const bool canWrite = MayAccess(game.dir, name, true);
    if (canRead && !canWrite && writes)
      return "the payday needs to write " + std::string(name) + ", which " + user + " may only read: give " +
             user + " write access to it, or run KEL-VORAN as the game's owner";
    if (!canRead) return user + " may not read " + std::string(name) + ": run KEL-VORAN as the game's owner";
  }
  // A read error without a system error number is taken as a trader file too short for the count
  // in TWCFIG.DAT.
  if (step.file == GameFileId::kTraders && step.kind == StepKind::kRead && r.code == kDiskReadError &&
      r.error == 0) {
    std::uint64_t size = 0;
    FileSize(game.traders.fd, size);
    // Whole records only: a partial one at the end is not counted. Record 0 is no trader, so 201
    // records hold traders 1 to 200. An empty file is kept from going below zero and reads "1 to
    // 0".
    const std::uint64_t records = size / kTraderRecordSize;
    return "TWUSER.DAT holds " + DecimalText(static_cast<std::int64_t>(records)) + " records (traders 1 to " +
           DecimalText(static_cast<std::int64_t>(records > 0 ? records - 1 : 0)) +
           "), but TWCFIG.DAT counts " + DecimalText(TraderCount(game.config)) +
           " traders: restore TWUSER.DAT, or mend the game's trader count";
  }
  if (DiskFull(r)) return "the disk is full";
  if (r.code == kWriteProtected) return ReadOnlyHint(game);
  // No system error came with the failed write, so a full disk is offered as a possibility, unlike
  // the definite case above.
  if (Writes(step) && r.code == kDiskWriteError && r.error == 0)
    return "not all of it could be written: the disk may be full";
  // An empty hint is a valid answer: ExplainFailedStep then ends its line after the reason.
  return std::string();
}

void Report(Run& run, const FileStep& step) {
  CheckIoResult(run.console, step.result.code, StepDescription(run.game, step));
}

}  // namespace

std::string AccessHint(const AccessFacts& facts) {
  // Works on three-bit sets: the rights needed, less those the run's class has, are the rights
  // lacking. The wording and the chmod advice both follow from that set.
  const unsigned needed = kMayRead | (facts.writes ? kMayWrite : 0);
  // Mode 0640 splits into 6 for the owner, 4 for the group and 0 for others.
  const unsigned ownerMay = (facts.mode >> 6) & 7, groupMay = (facts.mode >> 3) & 7,
                 othersMay = facts.mode & 7;
  const bool owns = facts.user == facts.owner;
  // Just one class applies, as in the system's own check: the owner of a file of mode 0060 gets
  // nothing from the group's bits, even as a member. A group member who must write a file of mode
  // 0640 needs 6 and has 4, so 2, write, is lacking.
  const unsigned lacking = needed & ~(owns ? ownerMay : facts.inGroup ? groupMay : othersMay);
  if (lacking == 0) return std::string();
  const std::string mode = ModeText(facts.mode);
  if (owns)
    return facts.file + " has mode " + mode + ": give its owner " + RightsText(lacking) + " (chmod u+" +
           RightsLetters(lacking) + ")";

  const std::string file =
      facts.file + " (owner " + facts.owner + ", group " + facts.group + ", mode " + mode + ")";
  // Lacking write alone means that the file can be read, hence "may only read". The other two
  // texts cover both rights missing and read missing alone.
  std::string hint = (lacking & kMayRead) == 0
                         ? "the payday needs to write " + file + ", which " + facts.user + " may only read"
                     : lacking == (kMayRead | kMayWrite) ? facts.user + " may neither read nor write " + file
                                                         : facts.user + " may not read " + file;
  // The owner of the game's directory is whom a run as root takes on: a
  // file of another owner is given to it.
  const unsigned ownerLacks = needed & ~ownerMay;
  const std::string ownerMode = ownerLacks != 0 ? "chmod u+" + RightsLetters(ownerLacks) : std::string();
  if (facts.owner == facts.gameOwner) {
    hint += ": run KEL-VORAN as " + facts.owner;
    if (ownerLacks != 0) hint += " once its owner may " + RightsText(ownerLacks) + " it (" + ownerMode + ")";
  } else {
    hint += ": give it to " + facts.gameOwner + ", the owner of the game's directory (chown " +
            facts.gameOwner + (ownerLacks != 0 ? "; " + ownerMode : std::string()) + ")";
    // Left out when the run already has the game owner's user: then the chown is enough, as for
    // bbs with a file that root owns.
    if (facts.user != facts.gameOwner) hint += ", and run KEL-VORAN as " + facts.gameOwner;
  }
  // A member is told which bits the group lacks. Someone outside is told to join only when the
  // group's bits cover everything needed: 0660 does for writing, while 0600 adds no advice about
  // the group.
  if (facts.inGroup)
    hint += ", or give its group " + RightsText(lacking) + " (chmod g+" + RightsLetters(lacking) + ")";
  else if ((needed & ~groupMay) == 0)
    hint += ", or add " + facts.user + " to the group " + facts.group;
  return hint;
}

std::string UnitInstanceOf(const std::string& path) {
  std::string instance;
  std::size_t i = 0;
  // Each pass takes one part of the path. Leading and repeated slashes are skipped first, so
  // "//srv//tw/" gives "srv-tw".
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t end = i;
    while (end < path.size() && path[end] != '/') ++end;
    // Only slashes were left: stopping here keeps a trailing slash from adding a '-' at the end.
    if (end == i) break;
    if (!instance.empty()) instance += '-';
    for (std::size_t at = i; at < end; ++at) {
      // Unsigned, so that bytes above 127 give valid indexes into the hex digits: 0xc3 becomes 12
      // and 3, written "\xc3". A signed value could index before the table.
      const unsigned char c = static_cast<unsigned char>(path[at]);
      // '-' is not plain, because it stands for a slash in the result: "b-c" becomes "b\x2dc". A
      // dot is escaped only at the very start: "/.tw" gives "\x2etw", but "/srv/.tw" gives
      // "srv-.tw".
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == ':' || c == '_' || (c == '.' && !instance.empty());
      if (plain) {
        instance += static_cast<char>(c);
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        instance += "\\x";
        instance += kHex[c >> 4];
        instance += kHex[c & 15];
      }
    }
    i = end;
  }
  // The root directory has no parts and would leave the instance empty; its name is "-".
  return instance.empty() ? std::string("-") : instance;
}

bool CheckIoResult(Console& console, std::uint16_t code, const Text& description) {
  if (code == 0) return false;
  for (const Text& line : IoReportLines(code, description)) WriteLine(console, line);
  return true;
}

std::string ExplainFailedStep(const Run& run, const FileStep& step) {
  // When the directory did not open because its drive has none, that is given as the reason in
  // place of the system's error, which would not mention the drive.
  const char drive = run.game.dir.fd < 0 ? UnmappedDrive(run.game) : '\0';
  const std::string reason = drive != '\0'
                                 ? "no directory is set for the drive " + std::string(1, drive) + ":"
                                 : HostErrorText(step.result);
  std::string line = HostPathOf(run.game, step) + ": " + reason;
  const std::string hint = HintFor(run, step);
  if (!hint.empty()) line += "; " + hint;
  return line;
}

std::string ExplainUnreadable(const Run& run, const char* name, const HostResult& result) {
  std::string line = FullHostPath(run.game.DataPath + name) + ": " + HostErrorText(result);
  // The hint is added only when MayAccess confirms that reading is what is refused. It asks for
  // read access alone, whatever the run needs of the game's files.
  if (result.code == kAccessDenied && !MayAccess(run.game.dir, name, false)) {
    const std::string hint = AccessHintFor(run, name, false);
    line += "; " + (hint.empty() ? UserNameOf(RunUser()) + " may not read " + name +
                                       ": run KEL-VORAN as the game's owner"
                                 : hint);
  }
  return line;
}

// The report reaches the console first; the explanation is kept in `run.failure` before the throw,
// whose own text stays empty. Nothing after the call runs when the step failed.
void EndIfFailed(Run& run, const FileStep& step) {
  if (!Failed(step)) return;
  Report(run, step);
  run.failure = ExplainFailedStep(run, step);
  throw ProgramExit{ExitCodeOf(step), ""};
}

// Same report and explanation as EndIfFailed, but the explanation goes to the warnings, so
// `run.failure` and the exit code are left alone.
void ReportIfFailed(Run& run, const FileStep& step) {
  if (!Failed(step)) return;
  Report(run, step);
  Warn(run.warnings, ExplainFailedStep(run, step));
}

void EndGameInUse(Run& run, const GameFile& file, GameFileId id, const RangeProbe& holder) {
  // This step did not fail: its result is empty, and it is built so that HostPathOf can name the
  // file.
  const FileStep step{id, StepKind::kOpen, 0, HostResult{}};
  WriteReportLine(run, kBulletText + " " + file.fileName + " is in use by the game; nothing was paid...");
  const std::string holderText = GameHolderText(holder);
  run.failure = HostPathOf(run.game, step) + " is in use by the game" +
                (holderText.empty() ? std::string() : ": " + holderText) +
                "; nothing was paid: run again when no player is in the game";
  throw ProgramExit{kExitGameInUse, ""};
}

void InitGameData(Run& run) {
  RangeProbe holder;
  const FileStep read = ReadGameConfig(run.game, holder);
  // Tested before the general failure, because a file held by another program also shows as a
  // failed read. Here it ends as "in use", which running again later can cure, and not with exit
  // code 99.
  if (Failed(read) && holder.holder != RangeHolder::kNone)
    EndGameInUse(run, run.game.configFile, GameFileId::kConfig, holder);
  if (Failed(read)) {
    Report(run, read);
    WriteLine(run.console, "Unable to open " + FullName(run.game, "TWCFIG.DAT") + ".");
    run.failure = ExplainFailedStep(run, read);
    throw ProgramExit{99, ""};
  }
  // The game day is written back once the game files are open and held
  // (WriteBackGameDay).
}

// Does nothing when the day was already set or the run is read-only. It must come after the game
// files are opened, since it writes through the file opened then.
void WriteBackGameDay(Run& run) {
  // A failure is reported, and the next run tries again.
  if (run.game.gameDayUnset && !run.game.readOnly) ReportIfFailed(run, WriteGameConfig(run.game));
}

}  // namespace kv
