// The POSIX side of whose rights a run has: whether it runs as root, a
// user's groups from the user database, groups, group and user taken on for
// good, and user names.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/run_as.h"

namespace kv {
namespace {

// The user's entry in the database (`found` null when there is none), in
// `buffer`, which grows as the entry needs; the error when it cannot be read.
int FindUser(uid_t uid, passwd& entry, std::vector<char>& buffer, passwd*& found) {
  buffer.resize(16384);
  for (;;) {
    found = nullptr;
    const int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
      buffer.resize(buffer.size() * 2);
    } else if (error != EINTR) {
      return error;
    }
  }
}

// The group's entry in the database, as FindUser finds a user's.
int FindGroup(gid_t gid, group& entry, std::vector<char>& buffer, group*& found) {
  buffer.resize(16384);
  for (;;) {
    found = nullptr;
    const int error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
      buffer.resize(buffer.size() * 2);
    } else if (error != EINTR) {
      return error;
    }
  }
}

}  // namespace

bool RunningAsRoot() { return geteuid() == 0; }

unsigned RunUser() { return geteuid(); }

HostResult LookUpUser(unsigned uid, UserGroups& user) {
  user = UserGroups{};
  std::vector<char> buffer;
  passwd entry;
  passwd* found = nullptr;
  const int error = FindUser(static_cast<uid_t>(uid), entry, buffer, found);
  if (found == nullptr) {
    // No entry: getpwuid_r gives 0 or, in some C libraries, ENOENT or ESRCH.
    if (error == 0 || error == ENOENT || error == ESRCH) return HostResult{};
    return HostResult{kAccessDenied, error};
  }
  user.known = true;
  user.loginGroup = found->pw_gid;
  // The groups a login gives the user, as initgroups would set them.
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    if (groups.size() >= (std::size_t{1} << 20)) return HostResult{kAccessDenied, E2BIG};
    groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                  : groups.size() * 2);
    count = static_cast<int>(groups.size());
  }
  user.groups.assign(groups.begin(), groups.begin() + count);
  return HostResult{};
}

HostResult TakeOnUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
  const std::vector<gid_t> list(groups.begin(), groups.end());
  if (setgroups(list.size(), list.data()) != 0) return HostResult{kAccessDenied, errno};
  const gid_t group = static_cast<gid_t>(gid);
  if (setresgid(group, group, group) != 0) return HostResult{kAccessDenied, errno};
  const uid_t user = static_cast<uid_t>(uid);
  if (setresuid(user, user, user) != 0) return HostResult{kAccessDenied, errno};
  // A user other than root must not be able to become root again.
  if (uid != 0 && (setuid(0) == 0 || geteuid() == 0)) return HostResult{kAccessDenied, EPERM};
  return HostResult{};
}

std::string UserNameOf(unsigned uid) {
  std::vector<char> buffer;
  passwd entry;
  passwd* found = nullptr;
  FindUser(static_cast<uid_t>(uid), entry, buffer, found);
  if (found != nullptr) return found->pw_name;
  return "uid " + std::to_string(uid);
}

bool RunInGroup(unsigned gid) {
  if (getegid() == static_cast<gid_t>(gid)) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == static_cast<gid_t>(gid)) return true;
  return false;
}

std::string GroupNameOf(unsigned gid) {
  std::vector<char> buffer;
  group entry;
  group* found = nullptr;
  FindGroup(static_cast<gid_t>(gid), entry, buffer, found);
  if (found != nullptr) return found->gr_name;
  return "gid " + std::to_string(gid);
}

}  // namespace kv
