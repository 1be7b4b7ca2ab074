// The Windows side of whose rights a run has. A Windows run takes on no other
// user: it is never root's (RunningAsRoot is false, so TakeOnUser is never
// called), and it has its own user's rights alone, which the system checks at
// each open. The user and group ids of the POSIX side have no meaning here:
// every id stands for the run's user, named by the system.
#include <windows.h>

#include <string>
#include <vector>

#include "host/run_as.h"

namespace kv {

bool RunningAsRoot() { return false; }

unsigned RunUser() { return 0; }

HostResult LookUpUser(unsigned uid, UserGroups& user) {
  user = UserGroups{};
  user.known = uid == RunUser();
  if (user.known) user.groups.push_back(0);
  return HostResult{};
}

HostResult TakeOnUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
  (void)gid;
  (void)groups;
  // The run is already the only user it can be.
  return uid == RunUser() ? HostResult{} : HostResult{5, 0};
}

std::string UserNameOf(unsigned uid) {
  wchar_t name[256 + 1];
  DWORD length = sizeof name / sizeof name[0];
  if (uid != RunUser() || !GetUserNameW(name, &length) || length <= 1) return "uid " + std::to_string(uid);
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length - 1), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length - 1), text.data(), size, nullptr, nullptr);
  return text;
}

bool RunInGroup(unsigned gid) { return gid == 0; }

std::string GroupNameOf(unsigned gid) { return "gid " + std::to_string(gid); }

}  // namespace kv
