// Whose rights a run has. A run started as root takes on the owner of the
// game's directory before it opens any file, so that a link or a file that
// the owner placed there gives the run nothing the owner does not have, and
// every file the run creates belongs to the owner.
#pragma once

#include <string>
#include <vector>

#include "host/host_files.h"

namespace kv {

// True when the run has root's rights (its effective user is 0).
bool RunningAsRoot();

// A user as the system's user database knows it: the login group of its
// entry and every group a login gives it (that one among them).
struct UserGroups {
  bool known = false;  // the database has an entry for the user
  unsigned loginGroup = 0;
  std::vector<unsigned> groups;
};
// Looks the user up; a database that cannot be read is a failure (a user it
// has no entry for is not: `known` is false).
HostResult LookUpUser(unsigned uid, UserGroups& user);

// Takes on the user `uid` for good: the supplementary groups `groups`, then
// the group `gid`, then the user, each checked. It then checks that root's
// rights cannot be taken back. A failure leaves the run as it was as far as
// the system allows; the caller must not go on.
HostResult TakeOnUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups);
// The run's user (its effective uid).
unsigned RunUser();
// The user's name for messages, or "uid N" when the system knows none.
std::string UserNameOf(unsigned uid);
// True when the group is the run's effective group or one of its
// supplementary groups.
bool RunInGroup(unsigned gid);
// The group's name for messages, or "gid N" when the system knows none.
std::string GroupNameOf(unsigned gid);

}  // namespace kv
