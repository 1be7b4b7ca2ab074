// The POSIX side of whose rights a run has: whether it runs as root, the
// owner's groups, group and user taken on for good, and user names from the
// user database.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/run_as.h"

namespace kv {

bool RunningAsRoot() { return geteuid() == 0; }

unsigned RunUser() { return geteuid(); }

HostResult TakeOnOwner(const HostOwner& owner) {
  const uid_t uid = static_cast<uid_t>(owner.uid);
  const gid_t gid = static_cast<gid_t>(owner.gid);
  // The user's own groups, as a login would give them, with the directory's.
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  int groupsSet = -1;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    groupsSet = initgroups(found->pw_name, gid);
  if (groupsSet != 0) groupsSet = setgroups(1, &gid);
  if (groupsSet != 0) return HostResult{5, errno};
  if (setresgid(gid, gid, gid) != 0) return HostResult{5, errno};
  if (setresuid(uid, uid, uid) != 0) return HostResult{5, errno};
  // A user other than root must not be able to become root again.
  if (uid != 0 && (setuid(0) == 0 || geteuid() == 0)) return HostResult{5, EPERM};
  return HostResult{};
}

std::string UserNameOf(unsigned uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace kv
