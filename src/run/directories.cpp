// The run's two directories opened, and for a run started as root, their
// owner decided and taken on, or the run refused.
#include "run/directories.h"

#include <algorithm>

#include "console/console.h"
#include "gamedata/game_config.h"
#include "host/run_as.h"
#include "program_exit.h"

namespace kv {
namespace {

std::string OwnerText(const HostOwner& owner) { return UserNameOf(owner.uid); }

// The game's directory as the system names it, for messages.
std::string DataDirectoryText(const GameData& data) {
  // An empty data path stands for the current directory, so it gets words of its own instead of an
  // empty name in the message.
  return data.DataPath.empty() ? std::string("the current directory")
                               : Printable(ResolveHostPath(data.DataPath).path);
}

// Does not return: the reason is left in `run.failure`, and the exception carries the exit code
// with an empty text. The cases in OpenRunDirectories that call this therefore need no `break`.
[[noreturn]] void RefuseRootRun(Run& run, const std::string& reason) {
  WriteLine(run.console, "KEL-VORAN will not run as root here.");
  run.failure = reason;
  throw ProgramExit{kExitRootRefused, ""};
}

}  // namespace

RootRun DecideRootRun(const DirectoryOwners& owners, HostOwner& owner) {
  // Cleared first, so that a refusal for two owners leaves no owner from an earlier call in the
  // caller's variable.
  owner = HostOwner{};
  if (!owners.dataKnown && !owners.currentKnown) return RootRun::kAsIs;  // nothing can be opened
  // Users alone are compared, not groups. Root beside user 1000 counts as two owners as well, so a
  // run is refused rather than choosing between them.
  if (owners.dataKnown && owners.currentKnown && owners.data.uid != owners.current.uid)
    return RootRun::kTwoOwners;
  // Where both are known their user is the same by now, but their groups may differ: the game's
  // directory then supplies the group. If it could not be opened, the current directory decides
  // alone.
  owner = owners.dataKnown ? owners.data : owners.current;
  if (owner.uid != 0) return RootRun::kTakeOnOwner;
  // Reached only when the owner is root. One directory open to others is enough to refuse, and the
  // flag of a directory that could not be opened is ignored.
  const bool shared = (owners.dataKnown && owners.data.othersMayWrite) ||
                      (owners.currentKnown && owners.current.othersMayWrite);
  return shared ? RootRun::kSharedRootDirectory : RootRun::kAsIs;
}

unsigned RunGroupFor(unsigned directoryGroup, unsigned loginGroup, const std::vector<unsigned>& groups) {
  // With a login group of 100 and groups {100, 50}, a directory of group 50 gives 50, while one of
  // group 0 gives 100.
  return std::find(groups.begin(), groups.end(), directoryGroup) != groups.end() ? directoryGroup
                                                                                 : loginGroup;
}

void OpenRunDirectories(Run& run) {
  // Both directories are opened before the user changes, and the owners are then read from these
  // open directories. A failure to open one does not end the run here.
  OpenDataDirectory(run.game, run.params);
  OpenHostDir("", run.currentDir);
  // A run under an ordinary user keeps its identity, and the ownership rule is not applied to it.
  if (!RunningAsRoot()) return;

  DirectoryOwners owners;
  // A directory whose owner cannot be read counts as unknown, which DecideRootRun treats
  // differently from one that root owns.
  owners.dataKnown = !Failed(OwnerOf(run.game.dir, owners.data));
  owners.currentKnown = !Failed(OwnerOf(run.currentDir, owners.current));
  HostOwner owner;
  // Past this switch `owner` is set and is not root: the other cases either return or throw.
  switch (DecideRootRun(owners, owner)) {
    case RootRun::kAsIs: return;
    case RootRun::kTwoOwners:
      RefuseRootRun(run, "a run as root takes on the owner of the game's directory, but " +
                             DataDirectoryText(run.game) + " belongs to " + OwnerText(owners.data) +
                             " and the current directory to " + OwnerText(owners.current) +
                             ": run it in the game's directory (cd there, without /DP), or as its owner");
    case RootRun::kSharedRootDirectory:
      RefuseRootRun(
          run, "root owns " +
                   (owners.dataKnown && owners.data.othersMayWrite ? DataDirectoryText(run.game)
                                                                   : std::string("the current directory")) +
                   ", and others may write in it: give it to the board's user (chown), or run "
                   "KEL-VORAN as that user");
    case RootRun::kTakeOnOwner: break;
  }
  // The owner's groups are those a login gives it, never the directory's
  // group alone: a user the system does not know is not taken on.
  UserGroups user;
  // A database that cannot be read and a user without an entry are told apart, because the sysop
  // has to mend different things.
  const HostResult looked = LookUpUser(owner.uid, user);
  if (Failed(looked))
    RefuseRootRun(run, "cannot take on " + OwnerText(owner) + ", the owner of " +
                           DataDirectoryText(run.game) +
                           ": the user database cannot be read: " + HostErrorText(looked));
  if (!user.known)
    RefuseRootRun(run, "a run as root takes on the owner of the game's directory, but " +
                           DataDirectoryText(run.game) + " belongs to " + OwnerText(owner) +
                           ", which has no entry in the user database, so its groups are not known: give it "
                           "to the board's user (chown), or run KEL-VORAN as that user");
  // The main group is picked from what the login grants, and the whole login list goes along with
  // it, so the run gets the groups the owner would have.
  const HostResult taken =
      TakeOnUser(owner.uid, RunGroupFor(owner.gid, user.loginGroup, user.groups), user.groups);
  if (Failed(taken))
    RefuseRootRun(run, "cannot take on " + OwnerText(owner) + ", the owner of " +
                           DataDirectoryText(run.game) + ": " + HostErrorText(taken));
}

}  // namespace kv
