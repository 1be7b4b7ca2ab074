// Whose rights a run has. A run started as root takes on the owner of the
// game's directory before it opens any file, so that a link or a file that
// the owner placed there gives the run nothing the owner does not have, and
// every file the run creates belongs to the owner.
#pragma once

#include <string>

#include "host/host_files.h"

namespace kv {

// True when the run has root's rights (its effective user is 0).
bool RunningAsRoot();
// Takes on the user and group of `owner`: the user's supplementary groups as
// the system's user database lists them (none but the group when the user
// has no entry there), then the group, then the user. It then checks that
// root's rights cannot be taken back. A failure leaves the run as it was as
// far as the system allows; the caller must not go on.
HostResult TakeOnOwner(const HostOwner& owner);
// The run's user (its effective uid).
unsigned RunUser();
// The user's name for messages, or "uid N" when the system knows none.
std::string UserNameOf(unsigned uid);

}  // namespace kv
